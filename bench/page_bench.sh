#!/usr/bin/env bash
# The editor page in the real program: time from load to editable and
# keystroke-to-paint latency on a generated 200,000-word document, and the
# time to apply a folder tree of 5,000 nodes. The page measures itself (its
# "benchmark" preference, set in a home folder made for the run) and reports
# through "log" lines, which the program prints as "JS: bench …".
# The same keystrokes then go to a bare <textarea> in the same kind of web
# view and window on the same display (noravi-textarea-page, measured by the
# same page code): the floor the editor is compared with. The textarea holds
# the document's opening (NORAVI_BENCH_FLOOR_CHARS, default 6000; 0 for the
# whole document): WebKit lays out a textarea's whole text on every
# keystroke, which on 200,000 words takes seconds per key and says nothing
# about the display.
#
# Latency runs from the key event's time stamp (when the program received
# the key) to the end of the first frame the web page renders after it. Keys
# come every NORAVI_BENCH_DELAY ms (default 40, a fast typist's burst); a page
# that needs longer per key falls behind and its latency grows with every
# key, so the CPU time the program and its web processes spend while the
# keys are typed is reported per key as well: it does not pile up when the
# page falls behind (it does count what is drawn between keys, such as a
# blinking caret, so a slower pace gives more per key).
#
#   bench/page_bench.sh [path/to/noravi]     (default: build/bench/app/noravi)
#
# Runs under xvfb-run with a private session bus; typing comes from xdotool.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=bench/lib.sh
. bench/lib.sh
bench_programs page_bench "${1:-build/bench/app/noravi}"
program="${programs[0]}"
floor="$(dirname "$program")/../bench/noravi-textarea-page"
[ -x "$floor" ] || { echo "page_bench: no textarea page at $floor" >&2; exit 1; }
floor="$(realpath "$floor")"
benchjs="$PWD/page/src/bench.js"
bench_need_tools page_bench xvfb-run xdotool dbus-run-session python3

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
home="$work/home"
folder="$home/Documents/bench"
mkdir -p "$folder" "$home/.config/noravi"
python3 bench/make_page_corpus.py "$folder"
floordoc="$work/floor.md"
python3 - "$folder/long.md" "$floordoc" "${NORAVI_BENCH_FLOOR_CHARS:-6000}" <<'CUT'
import sys
text = open(sys.argv[1], encoding="utf-8").read()
n = int(sys.argv[3])
open(sys.argv[2], "w", encoding="utf-8").write(text[:n] if n > 0 else text)
CUT
printf '{"prefs": {"benchmark": true, "sidebar": true}}\n' >"$home/.config/noravi/defaults.json"

keys="${NORAVI_BENCH_KEYS:-300}"
delay="${NORAVI_BENCH_DELAY:-40}"
log="$work/out.log"
floorlog="$work/floor.log"

# Inside the virtual display: start the program, wait until the document can
# be typed in, type, and end the program; then the same with the textarea page.
cat >"$work/inside.sh" <<'INSIDE'
#!/usr/bin/env bash
set -u
program="$1"; folder="$2"; keys="$3"; log="$4"; floor="$5"; benchjs="$6"; floorlog="$7"; floordoc="$8"; delay="$9"
command -v openbox >/dev/null && { openbox >/dev/null 2>&1 & }
wait_line() {
  for _ in $(seq 1 "$3"); do
    grep -q "$1" "$2" && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.5
  done
  return 1
}
# CPU time (ms) used so far by $pid and every process below it (the web
# processes run under bwrap, further down).
tree_cpu() {
  ps -eo pid=,ppid= | awk -v root="$pid" '
    { parent[$1] = $2 }
    END {
      print root
      for (p in parent) { q = p; while ((q in parent) && q != root) q = parent[q]; if (q == root && p != root) print p }
    }' | while read -r p; do cat "/proc/$p/stat" 2>/dev/null; done |
    awk -v hz="$(getconf CLK_TCK)" '{ sub(/^.*\) /, ""); s += $12 + $13 } END { printf "%d", s * 1000 / hz }'
}
# Types into the window of $pid at the place a writer would click, waits for
# the last report of the page in $1, and adds the CPU time per key to it.
type_into() {
  local out="$1"
  sleep 1
  win="$(xdotool search --sync --onlyvisible --pid "$pid" 2>/dev/null | head -n1)"
  [ -n "$win" ] || win="$(xdotool search --onlyvisible --name . | head -n1)"
  xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"
  eval "$(xdotool getwindowgeometry --shell "$win")"
  # Into the text, away from the sidebar.
  xdotool mousemove --window "$win" $((WIDTH * 3 / 5)) $((HEIGHT / 2)) click 1
  sleep 0.5
  text="$(python3 -c "import sys; print(('the quick brown fox jumps over the lazy dog ' * 50)[:int(sys.argv[1])], end='')" "$keys")"
  local cpu0
  cpu0="$(tree_cpu)"
  xdotool type --delay "$delay" -- "$text"
  want=$(( keys / 100 * 100 ))
  wait_line "bench keystroke-to-paint n=$want " "$out" 240 || echo "page_bench: fewer keystrokes measured than typed" >&2
  local cpu=$(( ($(tree_cpu) - cpu0) / keys ))
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  # Once the program is gone: its own writes would overwrite the line.
  echo "JS: bench cpu-per-key ms=$cpu" >>"$out"
}

# Starts a page's program (the rest of the arguments) with its output in $1
# and waits until its document can be typed in.
launch() {
  local out="$1" what="$2"
  shift 2
  "$@" >"$out" 2>&1 &
  pid=$!
  if ! wait_line "bench load-to-editable" "$out" 240; then
    echo "page_bench: $what never became editable; its last lines:" >&2
    tail -n 5 "$out" >&2
    kill "$pid" 2>/dev/null; exit 1
  fi
}

launch "$log" "the document" "$program" --folder "$folder" --open "$folder/long.md"
type_into "$log"
launch "$floorlog" "the textarea page" "$floor" "$floordoc" "$benchjs"
type_into "$floorlog"
exit 0
INSIDE
chmod +x "$work/inside.sh"

env -i PATH="$PATH" HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
  XDG_CACHE_HOME="$home/.cache" XDG_DOCUMENTS_DIR="$home/Documents" LANG=C.UTF-8 \
  xvfb-run -a -s "-screen 0 1440x900x24" dbus-run-session -- "$work/inside.sh" "$program" "$folder" "$keys" "$log" "$floor" "$benchjs" "$floorlog" "$floordoc" "$delay" \
  2>"$work/session.log" || { grep -A5 page_bench "$work/session.log" >&2 || true; }

grep -o 'bench .*' "$log" || true
python3 - "$log" "$floorlog" <<'REPORT'
import re, sys
def read(path):
    try:
        return open(path, encoding="utf-8", errors="replace").read()
    except OSError:
        return ""
editor, floor = read(sys.argv[1]), read(sys.argv[2])
def last(text, pattern):
    found = re.findall(pattern, text)
    return found[-1] if found else None
KEYS = r"bench keystroke-to-paint n=(\d+) p50=([\d.]+) p95=([\d.]+) max=([\d.]+)"
CPU = r"bench cpu-per-key ms=(\d+)"
load = last(editor, r"bench load-to-editable ms=([\d.]+)")
floor_load = last(floor, r"bench load-to-editable ms=([\d.]+)")
tree = last(editor, r"bench tree-apply nodes=(\d+) ms=([\d.]+)")
keys = last(editor, KEYS)
floor_keys = last(floor, KEYS)
print("== page benchmark                editor     bare <textarea>")
print(f"load to editable (ms)        {load or '-':>9}  {floor_load or '-':>9}   (goal: editor under 1000 ms)")
if tree:
    print(f"apply folder tree (ms)       {tree[1]:>9}  {'':>9}   ({tree[0]} nodes)")
if keys or floor_keys:
    k = keys or ("-",) * 4
    f = floor_keys or ("-",) * 4
    print(f"keystroke to paint p50 (ms)  {k[1]:>9}  {f[1]:>9}")
    print(f"keystroke to paint p95 (ms)  {k[2]:>9}  {f[2]:>9}   (goal: editor within 1.2x of the textarea)")
    print(f"keystroke to paint max (ms)  {k[3]:>9}  {f[3]:>9}")
    print(f"keys measured                {k[0]:>9}  {f[0]:>9}")
    print(f"CPU per key (ms)             {last(editor, CPU) or '-':>9}  {last(floor, CPU) or '-':>9}   (program and web processes)")
    if keys and floor_keys and float(floor_keys[2]) > 0:
        print(f"editor p95 / textarea p95    {float(keys[2]) / float(floor_keys[2]):>9.2f}")
sys.exit(0 if load and keys else 1)
REPORT
