#!/usr/bin/env bash
# Typing as the writer sees it: keys sent through XTest (as a keyboard sends
# them) and each digit typed read back from the screen (noravi-key-glyph),
# so the time a key waits in any queue counts. Per program and round, in one
# window of 1120×780 on one virtual display:
#   - the first keys of a fresh window, typed as soon as the caret is in the
#     text: 200 keys at 20 per second (NORAVI_TYPING_FRESH_KEYS), key → glyph
#     p50 and p95 and the processor time per key, then a flood of 200 keys
#     10 ms apart, with its backlog (last key sent → its glyph on screen);
#   - idle, caret in the text: processor time of all the program's processes
#     over NORAVI_TYPING_IDLE seconds (10), and the frames drawn meanwhile;
#   - keys at 10 per second (NORAVI_TYPING_SLOW_KEYS, 60): key → glyph p50
#     and p95, and the processor time per key;
#   - a burst of 150 keys at 20 per second: key → glyph p50 and p95 and the
#     backlog.
# Processor time is split into the program's own process and the rest (its
# web or helper processes); where perf can count, instructions too, which
# vary far less with the load of the machine than times do.
#
# ghostwriter runs in the same rounds when it is installed (the script
# installs it when it may: as root, or with sudo), and the report gives
# noravi's figures as a ratio of its. Given several programs (a build from
# before a change beside one after it), each round runs them one after the
# other, named noravi#1, noravi#2, ...
#
#   bench/typing_bench.sh [path/to/noravi ...]    (default: build/bench/app/noravi)
#   e.g. bench/typing_bench.sh old/app/noravi build/bench/app/noravi
#   NORAVI_TYPING_ROUNDS=3     rounds
#   NORAVI_TYPING_PEERS="ghostwriter"   other editors, "" for none
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=bench/lib.sh
. bench/lib.sh
[ $# -gt 0 ] || set -- build/bench/app/noravi
bench_programs typing_bench "$@"
# The probe is built with the benchmarks: beside one of the programs, or in
# this tree's benchmark build.
probe="$(bench_key_glyph "$@" build/bench/app/noravi)"
[ -n "$probe" ] || { echo "typing_bench: no noravi-key-glyph (scripts/bench builds it)" >&2; exit 1; }
bench_need_tools typing_bench xvfb-run xdotool dbus-run-session python3 openbox
if [ "$(id -u)" -ne 0 ]; then sudo=sudo; else sudo=; fi
peers=""
for p in ${NORAVI_TYPING_PEERS-ghostwriter}; do
  if ! command -v "$p" >/dev/null && [ "$p" = ghostwriter ]; then
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends ghostwriter >/dev/null 2>&1 || true
  fi
  if command -v "$p" >/dev/null; then peers="$peers $p"; else echo "typing_bench: $p is not installed; skipped" >&2; fi
done
perf=""
# A virtual machine often has no hardware counters: perf then says
# "<not supported>" instead of a count.
if command -v perf >/dev/null && perf stat -x, -e instructions -- true 2>&1 | grep -q '^[0-9]'; then perf=perf; fi
rounds="${NORAVI_TYPING_ROUNDS:-3}"
idle="${NORAVI_TYPING_IDLE:-10}"
slow="${NORAVI_TYPING_SLOW_KEYS:-60}"
fresh="${NORAVI_TYPING_FRESH_KEYS:-200}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Processor time (ms) and pids of a process and every process below it.
cp bench/proc_tree.py "$work/proc_tree.py"

# Inside the virtual display: per round, every program and peer in turn.
cat >"$work/inside.sh" <<'INSIDE'
#!/usr/bin/env bash
set -u
programs="$1"; peers="$2"; work="$3"; rounds="$4"; idle="$5"; slow="$6"; probe="$7"; perf="$8"; fresh="$9"
set -- $programs
many=$#
openbox >/dev/null 2>&1 &
sleep 1
results="$work/results"
: >"$results"
end_tree() {
  kill "$1" 2>/dev/null
  for _ in $(seq 1 100); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
  kill -9 "$1" 2>/dev/null
  wait "$1" 2>/dev/null
}
fresh_home() {
  rm -rf "$work/home" "$work/folder"
  mkdir -p "$work/home/.config/noravi" "$work/home/.cache" "$work/home/.local/share" "$work/folder"
  # Not a first run: no welcome notice over the text.
  printf '{"prefs": {}}\n' >"$work/home/.config/noravi/defaults.json"
  printf '# Typing\n\nA line of text to type below.\n\n' >"$work/folder/type.md"
}
# Runs a command while counting the instructions of the pids in $1 (when
# perf can); prints the count to $2.
counted() {
  local pids="$1" out="$2"
  shift 2
  if [ -n "$perf" ]; then
    perf stat -x, -e instructions -p "$pids" -o "$out" 2>/dev/null &
    local counter=$!
    sleep 0.2
    "$@"
    local rc=$?
    kill -INT "$counter" 2>/dev/null
    wait "$counter" 2>/dev/null
    return $rc
  fi
  : >"$out"
  "$@"
}
instructions() { awk -F, '/instructions/ && $1 ~ /^[0-9]+$/ { s += $1 } END { printf "%d", s / 1000000 }' "$1" 2>/dev/null || echo 0; }
# One program's rounds of measures: $1 name, $2 pid.
measure() {
  local who="$1" pid="$2" win=""
  for _ in $(seq 1 600); do
    win="$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n1)"
    [ -n "$win" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$win" ] || { echo "typing_bench: $who never showed a window" >&2; return; }
  xdotool windowsize "$win" 1120 780 windowmove "$win" 0 0 2>/dev/null
  sleep 4
  xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"
  eval "$(xdotool getwindowgeometry --shell "$win")"
  # Into the text, then to its end: an empty line after an empty line.
  xdotool mousemove --window "$win" $((WIDTH / 2)) $((HEIGHT / 2)) click 1
  sleep 0.5
  xdotool key ctrl+End
  # Away from the text, so that no hover is drawn.
  xdotool mousemove --window "$win" $((WIDTH - 5)) $((HEIGHT / 3))
  sleep 2
  local line="$who"
  # A writer's first keys meet a window that has typed nothing yet: they go
  # first, and the flood right after them.
  type_run "20 $fresh fresh" "100 200 flood"
  read -r own0 rest0 pids < <(python3 "$work/proc_tree.py" cpu "$pid")
  counted "$pids" "$work/perf" "$probe" idle "$win" "$idle" >"$work/probe" || true
  read -r own1 rest1 pids < <(python3 "$work/proc_tree.py" cpu "$pid")
  line="$line idle_own_ms=$((own1 - own0)) idle_rest_ms=$((rest1 - rest0)) idle_minstr=$(instructions "$work/perf") $(cat "$work/probe")"
  type_run "10 $slow slow" "20 150 burst"
  echo "$line" >>"$results"
}
# Typing runs of measure(), each "RATE KEYS NAME"; adds their figures to
# $line.
type_run() {
  local run
  for run in "$@"; do
    set -- $run
    read -r own0 rest0 pids < <(python3 "$work/proc_tree.py" cpu "$pid")
    if ! counted "$pids" "$work/perf" "$probe" type "$win" "$1" "$2" >"$work/probe" 2>"$work/probe.err"; then
      echo "typing_bench: $who, $3: $(cat "$work/probe.err") $(cat "$work/probe")" >&2
    fi
    read -r own1 rest1 pids < <(python3 "$work/proc_tree.py" cpu "$pid")
    line="$line ${3}_own_ms=$((own1 - own0)) ${3}_rest_ms=$((rest1 - rest0)) ${3}_minstr=$(instructions "$work/perf")"
    line="$line $(sed "s/\([a-z0-9_]*\)=/${3}_\1=/g" "$work/probe")"
    # The next run starts on an empty line after an empty line.
    xdotool key Return Return
    sleep 2
  done
}
for round in $(seq 1 "$rounds"); do
  k=0
  for program in $programs; do
    k=$((k + 1))
    who=noravi
    [ "$many" -gt 1 ] && who="noravi#$k"
    fresh_home
    HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache" \
      XDG_DATA_HOME="$work/home/.local/share" \
      "$program" --folder "$work/folder" --open "$work/folder/type.md" >"$work/run-$round-$k.log" 2>&1 &
    pid=$!
    measure "$who" "$pid"
    end_tree "$pid"
  done
  for peer in $peers; do
    fresh_home
    HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache" \
      XDG_DATA_HOME="$work/home/.local/share" QTWEBENGINE_CHROMIUM_FLAGS=--no-sandbox \
      "$peer" "$work/folder/type.md" >"$work/run-$round-$peer.log" 2>&1 &
    pid=$!
    measure "$peer" "$pid"
    end_tree "$pid"
  done
done
INSIDE
chmod +x "$work/inside.sh"

load0="$(cut -d' ' -f1 /proc/loadavg)"
mkdir -p "$work/session"
env -i PATH="$PATH" HOME="$work/session" LANG=C.UTF-8 \
  xvfb-run -a -s "-screen 0 1440x900x24" dbus-run-session -- "$work/inside.sh" "${programs[*]}" "$peers" "$work" \
  "$rounds" "$idle" "$slow" "$probe" "$perf" "$fresh" 2>"$work/session.log" || true
grep typing_bench "$work/session.log" >&2 || true
[ -n "${NORAVI_TYPING_RAW:-}" ] && cp "$work/results" "$NORAVI_TYPING_RAW"

python3 - "$work/results" "$load0" "$(cut -d' ' -f1 /proc/loadavg)" "$(nproc)" "$idle" "$slow" "$fresh" "${perf:-none}" "${programs[@]}" <<'REPORT'
import math, statistics, sys
results, load0, load1, cores, idle, slow, fresh, perf = sys.argv[1:9]
perf = perf != "none"
idle, slow, fresh = float(idle), int(slow), int(fresh)
if len(sys.argv) > 10:
    for k, path in enumerate(sys.argv[9:], 1):
        print(f"noravi#{k}: {path}")
rows = {}
for line in open(results, encoding="utf-8"):
    who, *fields = line.split()
    for f in fields:
        key, _, value = f.partition("=")
        try:
            v = float(value)
        except ValueError:
            continue
        if not math.isnan(v):
            rows.setdefault(who, {}).setdefault(key, []).append(v)
if not rows:
    print("typing_bench: no run finished")
    sys.exit(1)
def med(who, key):
    v = rows.get(who, {}).get(key)
    return statistics.median(v) if v else float("nan")
def derived(who):
    d = {}
    d["fresh 20/s p50 ms"] = med(who, "fresh_p50_ms")
    d["fresh 20/s p95 ms"] = med(who, "fresh_p95_ms")
    d["fresh 20/s max ms"] = med(who, "fresh_max_ms")
    d["fresh cpu ms/key"] = (med(who, "fresh_own_ms") + med(who, "fresh_rest_ms")) / fresh
    d["fresh own ms/key"] = med(who, "fresh_own_ms") / fresh
    if perf:
        d["fresh Minstr/key"] = med(who, "fresh_minstr") / fresh
    d["flood 100/s p95 ms"] = med(who, "flood_p95_ms")
    d["flood backlog ms"] = med(who, "flood_backlog_ms")
    d["flood cpu ms/key"] = (med(who, "flood_own_ms") + med(who, "flood_rest_ms")) / 200
    d["idle % of a core"] = (med(who, "idle_own_ms") + med(who, "idle_rest_ms")) / (10 * idle)
    d["idle, own process %"] = med(who, "idle_own_ms") / (10 * idle)
    d["idle frames/s"] = med(who, "frames_per_s")
    d["idle kpixels/frame"] = med(who, "pixels_per_frame") / 1000
    if perf:
        d["idle Minstr/s"] = med(who, "idle_minstr") / idle
    for run, keys in (("slow", slow), ("burst", 150)):
        rate = "10/s" if run == "slow" else "20/s"
        d[f"{rate} p50 ms"] = med(who, f"{run}_p50_ms")
        d[f"{rate} p95 ms"] = med(who, f"{run}_p95_ms")
        d[f"{rate} cpu ms/key"] = (med(who, f"{run}_own_ms") + med(who, f"{run}_rest_ms")) / keys
        d[f"{rate} own ms/key"] = med(who, f"{run}_own_ms") / keys
        if perf:
            d[f"{rate} Minstr/key"] = med(who, f"{run}_minstr") / keys
        d[f"{rate} frames/key"] = med(who, f"{run}_frames") / keys
        d[f"{rate} kpixels/frame"] = med(who, f"{run}_pixels_per_frame") / 1000
    d["20/s backlog ms"] = med(who, "burst_backlog_ms")
    d["keys not shown"] = sum(med(who, f"{run}_missing") for run in ("fresh", "flood", "slow", "burst"))
    return d
table = {who: derived(who) for who in rows}
names = list(table)
peer = next((n for n in names if not n.startswith("noravi")), None)
print(f"== typing benchmark (load average {load0} before, {load1} after, {cores} cores; medians of "
      f"{max(len(v) for r in rows.values() for v in r.values())} rounds; window 1120x780)")
head = f"{'':24}" + "".join(f"{n:>14}" for n in names)
if peer:
    head += "".join(f"{n + '/' + peer:>22}" for n in names if n != peer)
print(head)
for key in table[names[0]]:
    row = f"{key:24}" + "".join(f"{table[n][key]:14.1f}" for n in names)
    if peer:
        for n in names:
            if n == peer:
                continue
            a, b = table[n][key], table[peer][key]
            row += f"{(a / b if b else float('nan')):22.2f}"
    print(row)
REPORT
