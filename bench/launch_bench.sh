#!/usr/bin/env bash
# Launch of the real program, phase by phase: starts it N times (interleaved)
# on a 3-line document and on a generated 200,000-word document, each time
# with a home folder of its own on a private display, and reads the timeline
# it prints with NORAVI_TIMELINE=1 (milliseconds since exec per phase). Prints
# the median and the spread (lowest-highest) per phase, and the memory of all
# the program's processes (PSS of the program and every process below it,
# WebKit's included) two seconds after the text is painted. Where the
# screen probe is built (noravi-key-glyph, built with the benchmarks), every
# program and peer is also timed from exec until its text is on screen as
# the probe reads it ("text-on-screen"), the same way for all of them.
#
#   bench/launch_bench.sh [path/to/noravi ...]     (default: build/bench/app/noravi)
#
# Given several programs (a build of the code before a change beside one
# after it), each run starts them one after the other under the same load,
# and the report names them noravi#1, noravi#2, ... in the order given.
#
#   NORAVI_LAUNCH_RUNS=9          runs per document
#   NORAVI_LAUNCH_PEERS="a b"     other editors to time the same way, as far as
#                                 they are installed: time until their first
#                                 window is visible, until their text is on
#                                 screen (with the probe), and their PSS
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=bench/lib.sh
. bench/lib.sh
[ $# -gt 0 ] || set -- build/bench/app/noravi
bench_programs launch_bench "$@"
bench_need_tools launch_bench xvfb-run xdotool dbus-run-session python3
runs="${NORAVI_LAUNCH_RUNS:-9}"
# This tree's probe first: a build from before a change may have one that
# cannot yet time the text on screen.
probe="$(bench_key_glyph build/bench/app/noravi "$@")"
peers=""
for p in ${NORAVI_LAUNCH_PEERS:-}; do
  if command -v "$p" >/dev/null; then peers="$peers $p"; else echo "launch_bench: $p is not installed; skipped" >&2; fi
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/docs"
# Short, yet with text enough for the probe to tell it from a window's
# header and menus: a few lines of digits.
{ printf '# A short note\n\n'; for _ in 1 2 3 4 5; do printf '8888 8888 8888 8888 8888 8888 8888 8888 8888 8888\n\n'; done; } >"$work/docs/short.md"
python3 - "$work/docs/long.md" <<'LONG'
import random, sys
sys.path.insert(0, "bench")
import make_page_corpus
with open(sys.argv[1], "w", encoding="utf-8") as f:
    f.write(make_page_corpus.long_document(random.Random(7)))
LONG

# Memory of a process and everything below it.
cp bench/proc_tree.py "$work/proc_tree.py"

# Inside the virtual display: one run after the other, each to the painted
# text and two seconds beyond, then the program ends.
cat >"$work/inside.sh" <<'INSIDE'
#!/usr/bin/env bash
set -u
programs="$1"; work="$2"; runs="$3"; peers="$4"; probe="$5"
set -- $programs
many=$#
command -v openbox >/dev/null && { openbox >/dev/null 2>&1 & sleep 1; }
results="$work/results"
: >"$results"
now_ms() { date +%s%3N; }
end_tree() {
  kill "$1" 2>/dev/null
  for _ in $(seq 1 100); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
  kill -9 "$1" 2>/dev/null
  wait "$1" 2>/dev/null
}
# Starts the screen probe (when there is one) and waits until it watches.
probe_start() {
  : >"$work/probe.out"
  [ -n "$probe" ] || return 0
  "$probe" shown 150 120 >"$work/probe.out" 2>/dev/null &
  probe_pid=$!
  for _ in $(seq 1 500); do grep -q ready "$work/probe.out" && break; sleep 0.05; done
}
# " text-on-screen=MS" once the probe has seen the text of a program started
# at $1 (ms since the epoch), or nothing.
probe_result() {
  [ -n "$probe" ] || return 0
  for _ in $(seq 1 600); do kill -0 "$probe_pid" 2>/dev/null || break; sleep 0.1; done
  kill "$probe_pid" 2>/dev/null; wait "$probe_pid" 2>/dev/null
  local at
  at="$(sed -n 's/^shown_at_ms=\([0-9]*\).*/\1/p' "$work/probe.out")"
  [ -n "$at" ] && printf ' text-on-screen=%s' "$((at - $1))"
}
fresh_home() {
  rm -rf "$work/home" "$work/folder"
  mkdir -p "$work/home/.config" "$work/home/.cache" "$work/home/.local/share" "$work/folder"
  cp "$work/docs/$1.md" "$work/folder/"
}
for i in $(seq 1 "$runs"); do
  for doc in short long; do
    k=0
    for program in $programs; do
      k=$((k + 1))
      who=noravi
      [ "$many" -gt 1 ] && who="noravi#$k"
      fresh_home "$doc"
      # A log per run: a WebKit process of an earlier run may still write to
      # its own.
      log="$work/run-$i-$doc-$k.log"
      probe_start
      t0=$(now_ms)
      HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache" \
        XDG_DATA_HOME="$work/home/.local/share" NORAVI_TIMELINE=1 \
        "$program" --folder "$work/folder" --open "$work/folder/$doc.md" >"$log" 2>&1 &
      pid=$!
      painted=0
      for _ in $(seq 1 1200); do
        grep -aq "^timeline first-paint " "$log" && { painted=1; break; }
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.05
      done
      if [ "$painted" = 1 ]; then
        shown="$(probe_result "$t0")"
        sleep 2
        read -r pss procs < <(python3 "$work/proc_tree.py" pss "$pid")
        { printf '%s %s' "$who" "$doc"; grep -ao '^timeline [a-z-]* ms=[0-9]*' "$log" | sed 's/^timeline \(.*\) ms=/ \1=/' | tr -d '\n'
          printf '%s pss-mb=%s procs=%s\n' "$shown" "$((pss / 1024))" "$procs"; } >>"$results"
      else
        echo "launch_bench: run $i ($doc, $program) never painted its text; last lines:" >&2
        tail -n 20 "$log" >&2
        [ -n "$probe" ] && { kill "$probe_pid" 2>/dev/null; wait "$probe_pid" 2>/dev/null; }
      fi
      end_tree "$pid"
    done
    for peer in $peers; do
      fresh_home "$doc"
      probe_start
      t0=$(now_ms)
      HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache" \
        XDG_DATA_HOME="$work/home/.local/share" QTWEBENGINE_CHROMIUM_FLAGS=--no-sandbox \
        "$peer" "$work/folder/$doc.md" >/dev/null 2>&1 &
      pid=$!
      # A peer that never shows a window (it failed to start) is given up on.
      if timeout 120 xdotool search --sync --onlyvisible --pid "$pid" >/dev/null 2>&1; then
        mapped=$(( $(now_ms) - t0 ))
        shown="$(probe_result "$t0")"
        sleep 2
        read -r pss procs < <(python3 "$work/proc_tree.py" pss "$pid")
        echo "$peer $doc window-mapped=$mapped$shown pss-mb=$((pss / 1024)) procs=$procs" >>"$results"
      else
        echo "launch_bench: $peer never showed a window ($doc)" >&2
        [ -n "$probe" ] && { kill "$probe_pid" 2>/dev/null; wait "$probe_pid" 2>/dev/null; }
      fi
      end_tree "$pid"
    done
  done
done
INSIDE
chmod +x "$work/inside.sh"

# The session (its bus and the accessibility bus it starts) keeps a home of
# its own for the whole run, as a desktop would; each launch gets a new one.
mkdir -p "$work/session"
env -i PATH="$PATH" HOME="$work/session" LANG=C.UTF-8 \
  xvfb-run -a -s "-screen 0 1440x900x24" dbus-run-session -- "$work/inside.sh" "${programs[*]}" "$work" "$runs" "$peers" "$probe" \
  2>"$work/session.log" || true
grep launch_bench "$work/session.log" >&2 || true
[ -n "${NORAVI_LAUNCH_RAW:-}" ] && cp "$work/results" "$NORAVI_LAUNCH_RAW"

python3 - "$work/results" "$(cut -d' ' -f1 /proc/loadavg)" "${programs[@]}" <<'REPORT'
import statistics, sys
if len(sys.argv) > 4:
    for k, path in enumerate(sys.argv[3:], 1):
        print(f"noravi#{k}: {path}")
rows = {}
for line in open(sys.argv[1], encoding="utf-8"):
    who, doc, *fields = line.split()
    for f in fields:
        key, _, value = f.partition("=")
        rows.setdefault((who, doc), {}).setdefault(key, []).append(int(value))
if not rows:
    print("launch_bench: no run finished")
    sys.exit(1)
order = ["gtk-startup", "page-asked", "window-mapped", "web-process-up", "page-loaded", "init-answered", "first-paint", "text-on-screen", "pss-mb"]
print(f"== launch benchmark (load average {sys.argv[2]} at the end; ms since exec, PSS in MB)")
print(f"{'':10} {'document':9} {'phase':15} {'median':>7} {'spread':>13} {'runs':>5}")
for (who, doc), phases in rows.items():
    for key in order:
        values = phases.get(key)
        if not values:
            continue
        print(f"{who:10} {doc:9} {key:15} {statistics.median(values):7.0f} {f'{min(values)}-{max(values)}':>13} {len(values):5}")
REPORT
