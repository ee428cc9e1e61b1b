#!/usr/bin/env bash
# The editor page in the real program: time from load to editable and
# keystroke-to-paint latency on a generated 200,000-word document, and the
# time to apply a folder tree of 5,000 nodes. The page measures itself (its
# "benchmark" preference, set in a home folder made for the run) and reports
# through "log" lines, which the program prints as "JS: bench …".
#
#   bench/page_bench.sh [path/to/noravi]     (default: build/bench/app/noravi)
#
# Runs under xvfb-run with a private session bus; typing comes from xdotool.
set -euo pipefail
cd "$(dirname "$0")/.."
program="$(realpath "${1:-build/bench/app/noravi}")"
[ -x "$program" ] || { echo "page_bench: no program at $program" >&2; exit 1; }
for tool in xvfb-run xdotool dbus-run-session python3; do
  command -v "$tool" >/dev/null || { echo "page_bench: $tool is missing (scripts/setup installs it)" >&2; exit 1; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
home="$work/home"
folder="$home/Documents/bench"
mkdir -p "$folder" "$home/.config/noravi"
python3 bench/make_page_corpus.py "$folder"
printf '{"prefs": {"benchmark": true, "sidebar": true}}\n' >"$home/.config/noravi/defaults.json"

keys="${NORAVI_BENCH_KEYS:-300}"
log="$work/out.log"

# Inside the virtual display: start the program, wait until the document can
# be typed in, type, and end the program.
cat >"$work/inside.sh" <<'INSIDE'
#!/usr/bin/env bash
set -u
program="$1"; folder="$2"; keys="$3"; log="$4"
command -v openbox >/dev/null && { openbox >/dev/null 2>&1 & }
"$program" --folder "$folder" --open "$folder/long.md" >"$log" 2>&1 &
pid=$!
wait_line() {
  for _ in $(seq 1 "$2"); do
    grep -q "$1" "$log" && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.5
  done
  return 1
}
if ! wait_line "bench load-to-editable" 240; then
  echo "page_bench: the document never became editable; the program's last lines:" >&2
  tail -n 5 "$log" >&2
  kill "$pid" 2>/dev/null; exit 1
fi
sleep 1
win="$(xdotool search --sync --onlyvisible --pid "$pid" 2>/dev/null | head -n1)"
[ -n "$win" ] || win="$(xdotool search --onlyvisible --name . | head -n1)"
xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"
eval "$(xdotool getwindowgeometry --shell "$win")"
# Into the text, away from the sidebar.
xdotool mousemove --window "$win" $((WIDTH * 3 / 5)) $((HEIGHT / 2)) click 1
sleep 0.5
text="$(python3 -c "import sys; print(('the quick brown fox jumps over the lazy dog ' * 50)[:int(sys.argv[1])], end='')" "$keys")"
xdotool type --delay 40 -- "$text"
want=$(( keys / 100 * 100 ))
wait_line "bench keystroke-to-paint n=$want " 60 || echo "page_bench: fewer keystrokes measured than typed" >&2
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
exit 0
INSIDE
chmod +x "$work/inside.sh"

env -i PATH="$PATH" HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
  XDG_CACHE_HOME="$home/.cache" XDG_DOCUMENTS_DIR="$home/Documents" LANG=C.UTF-8 \
  xvfb-run -a -s "-screen 0 1440x900x24" dbus-run-session -- "$work/inside.sh" "$program" "$folder" "$keys" "$log" \
  2>"$work/session.log" || { grep -A5 page_bench "$work/session.log" >&2 || true; }

grep -o 'bench .*' "$log" || true
python3 - "$log" <<'REPORT'
import re, sys
text = open(sys.argv[1], encoding="utf-8", errors="replace").read()
def last(pattern):
    found = re.findall(pattern, text)
    return found[-1] if found else None
load = last(r"bench load-to-editable ms=([\d.]+)")
tree = last(r"bench tree-apply nodes=(\d+) ms=([\d.]+)")
keys = last(r"bench keystroke-to-paint n=(\d+) p50=([\d.]+) p95=([\d.]+) max=([\d.]+)")
print("== page benchmark")
print(f"load to editable        {load or '-'} ms   (goal: under 1000 ms)")
if tree:
    print(f"apply folder tree       {tree[1]} ms   ({tree[0]} nodes)")
if keys:
    print(f"keystroke to paint p95  {keys[2]} ms   (p50 {keys[1]} ms, max {keys[3]} ms, {keys[0]} keys; goal: under 16 ms)")
sys.exit(0 if load and keys else 1)
REPORT
