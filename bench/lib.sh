# What the benchmark scripts share: sourced by them, never run. Each
# function takes the calling script's name first, for its messages.

# The programs named by the other arguments, as absolute paths, in the array
# `programs`; a name that is no program ends the script.
bench_programs() {
  local who="$1" p
  shift
  programs=()
  for p in "$@"; do
    [ -x "$p" ] || { echo "$who: no program at $p" >&2; exit 1; }
    programs+=("$(realpath "$p")")
  done
}

# Ends the script when one of the tools it runs is missing.
bench_need_tools() {
  local who="$1" tool
  shift
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "$who: $tool is missing (scripts/setup installs it)" >&2; exit 1; }
  done
}

# The screen probe (noravi-key-glyph, built with the benchmarks) of the first
# build, in the order given, that has one: it sits beside a build's program
# as bench/noravi-key-glyph. Prints nothing when none has it.
bench_key_glyph() {
  local p candidate
  for p in "$@"; do
    candidate="$(dirname "$(realpath -m "$p")")/../bench/noravi-key-glyph"
    [ -x "$candidate" ] && { realpath "$candidate"; return 0; }
  done
  return 0
}

# The benchmark helper NAME built with the benchmarks (build/bench/bench/NAME),
# as an absolute path; its absence ends the script.
bench_built() {
  local who="$1" name="$2" path
  path="$(realpath build/bench/bench/"$name" 2>/dev/null || true)"
  [ -x "$path" ] || { echo "$who: no $name (build the benchmarks)" >&2; exit 1; }
  echo "$path"
}
