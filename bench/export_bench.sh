#!/usr/bin/env bash
# Typing while a long document exports to Word and to HTML, as the writer
# sees it. A generated manuscript (bench/make_large_doc.py, NORAVI_EXPORT_MB
# megabytes, 10 by default) is opened in the real program; noravi-key-glyph
# calibrates on an empty line at its end, then the export is asked for from
# its menu action and confirmed in its sheet and its save panel, and keys go
# in at 10 a second while the file is made, each read back from the screen.
# Per program and kind one line: the export's time from the save panel's
# Return to the finished file, key → glyph p50, p95 and max in ms over the
# keys typed meanwhile (and how many never showed), whether the last key was
# typed before the file was finished (so every key counted fell within the
# export), the peak memory (PSS) of the program and its processes, and
# key → glyph p50 and p95 of the same keys typed just before with no export
# running (idle_p50_ms, idle_p95_ms): on a loaded machine typing is slow
# with or without an export, and this is what to compare with; and the
# longest time the program's main loop was away during the export
# (ui_stall_ms, from noravi-stall-probe).
#
#   bench/export_bench.sh [path/to/noravi ...]     (default: build/bench/app/noravi)
#
# Given several programs (a build of the code before a change beside one
# after it), each run exports with them one after the other under the same
# load. NORAVI_EXPORT_KINDS ("docx html"), NORAVI_EXPORT_KEYS (120: 12 s of
# typing), NORAVI_EXPORT_DELAY (0: seconds into the export before the keys
# start), NORAVI_EXPORT_RUNS (1); NORAVI_EXPORT_LOGS=DIR keeps the
# program's output of every run in DIR, with every main-loop stall over 50 ms
# (*.stalls). Runs under xvfb-run with a private
# session bus and openbox; the keys and the probe come from xdotool and
# noravi-key-glyph (built with the benchmarks).
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -gt 0 ] || set -- build/bench/app/noravi
# shellcheck source=bench/lib.sh
. bench/lib.sh
bench_programs export_bench "$@"
probe="$(bench_built export_bench noravi-key-glyph)"
stall="$(bench_built export_bench noravi-stall-probe)"
bench_need_tools export_bench xvfb-run xdotool dbus-run-session gdbus python3 openbox
size="${NORAVI_EXPORT_MB:-10}"
kinds="${NORAVI_EXPORT_KINDS:-docx html}"
keys="${NORAVI_EXPORT_KEYS:-120}"
runs="${NORAVI_EXPORT_RUNS:-1}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
python3 bench/make_large_doc.py "$work/book.md" "$size"
cp bench/proc_tree.py "$work/proc_tree.py"

# One export inside the virtual display: the program, a fresh folder for the
# run, the probe, the document, the kind and the number of keys. Prints one
# line of figures.
cat >"$work/inside.sh" <<'INSIDE'
#!/usr/bin/env bash
set -u
program="$1"; run="$2"; probe="$3"; doc="$4"; kind="$5"; keys="$6"; tools="$7"; stall="$8"
home="$run/home"; folder="$run/w"
mkdir -p "$home/.config/noravi" "$folder"
cp "$doc" "$folder/book.md"
printf '{"prefs": {"benchmark": true, "sidebar": false}}\n' >"$home/.config/noravi/defaults.json"
case "$kind" in
  docx) action=exportWord; sheet='Export Word Document' ;;
  html) action=exportHTML; sheet='Export HTML' ;;
  *) echo "export_bench: no kind $kind" >&2; exit 1 ;;
esac
openbox >/dev/null 2>&1 &
HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache" \
  OQ_LANG=en "$program" --folder "$folder" "$folder/book.md" >"$run/out.log" 2>&1 &
pid=$!
finish() { kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; }
for _ in $(seq 1 1200); do
  grep -q "bench load-to-editable" "$run/out.log" && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.5
done
grep -q "bench load-to-editable" "$run/out.log" || { echo "export_bench: the document never became editable" >&2; finish; exit 1; }
win=""
for _ in $(seq 1 600); do
  win="$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n1)"
  [ -n "$win" ] && break
  sleep 0.1
done
[ -n "$win" ] || { echo "export_bench: no window" >&2; finish; exit 1; }
# Tall enough that the line typed on stays clear of the export's indicator
# at the bottom of the window.
xdotool windowsize "$win" 1120 880 windowmove "$win" 0 0 2>/dev/null
sleep 2
xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"
eval "$(xdotool getwindowgeometry --shell "$win")"
xdotool mousemove --window "$win" $((WIDTH / 2)) $((HEIGHT / 2)) click 1
sleep 0.5
# To the end of the text, an empty line after an empty line, scrolled up as
# far as the text goes (the editor leaves room below its last line).
xdotool key ctrl+End Return Return
sleep 1
for _ in $(seq 1 30); do xdotool click 5; done
xdotool mousemove --window "$win" $((WIDTH - 5)) $((HEIGHT / 3))
sleep 3
# The same keys with no export running, under the same load: what typing
# costs in this document on this machine just now.
"$probe" type "$win" 10 "$keys" >"$run/idle.log" 2>"$run/idle.err"
xdotool key Return Return
sleep 1
for _ in $(seq 1 30); do xdotool click 5; done
sleep 3
NORAVI_KEY_GLYPH_GO="$run/go" "$probe" type "$win" 10 "$keys" >"$run/probe.log" 2>"$run/probe.err" &
probe_pid=$!
for _ in $(seq 1 1200); do [ -e "$run/go.ready" ] && break; kill -0 "$probe_pid" 2>/dev/null || break; sleep 0.05; done
[ -e "$run/go.ready" ] || { echo "export_bench: the probe did not calibrate: $(cat "$run/probe.err")" >&2; finish; exit 1; }
gdbus call --session --dest page.noravi.Noravi --object-path /page/noravi/Noravi \
  --method org.gtk.Actions.Activate "$action" '[]' '{}' >/dev/null
front() {
  for _ in $(seq 1 600); do
    xdotool search --onlyvisible --name "$1" windowactivate --sync >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}
front "^$sheet\$" || { echo "export_bench: no export sheet" >&2; finish; exit 1; }
sleep 1  # the sheet takes keys once it has settled
xdotool key --clearmodifiers Return
front '^Export$' || { echo "export_bench: no save panel" >&2; finish; exit 1; }
sleep 1
out="$folder/book.$kind"
start=$(date +%s.%N)
xdotool key --clearmodifiers Return
# The keys go in once the panel is gone and the window has the keyboard.
for _ in $(seq 1 100); do
  xdotool search --onlyvisible --name '^Export$' >/dev/null 2>&1 || break
  sleep 0.05
done
# NORAVI_EXPORT_DELAY: seconds into the export before the keys start, to
# type over its later steps (the handing over of the finished file).
sleep "${NORAVI_EXPORT_DELAY:-0}"
touch "$run/go"
go=$(date +%s.%N)
mkdir -p "$run/none"
"$stall" "$out" "$run/none" 900 >"$run/stall.log" 2>"$run/stalls.log" &
stall_pid=$!
peak=0
while [ ! -e "$out" ]; do
  kill -0 "$pid" 2>/dev/null || { echo "export_bench: the program ended" >&2; exit 1; }
  if xdotool search --onlyvisible --name '^Export failed$' >/dev/null 2>&1; then
    echo "export_bench: the export failed" >&2; finish; exit 1
  fi
  read -r kb _ < <(python3 "$tools/proc_tree.py" pss "$pid")
  [ "$kb" -gt "$peak" ] && peak=$kb
  sleep 0.25
done
done_at=$(date +%s.%N)
wait "$probe_pid"
wait "$stall_pid"
ui="$(grep -o 'longest-stall ms=[0-9]*' "$run/stall.log" | sed 's/longest-stall ms=/ui_stall_ms=/')"
last_key=$(python3 -c "print($go + ($keys - 1) / 10)")
within=$(python3 -c "print('yes' if $last_key < $done_at else 'no')")
idle="$(grep -o 'p50_ms=[^ ]* p95_ms=[^ ]*' "$run/idle.log" | sed 's/p\([0-9]*\)_ms=/idle_p\1_ms=/g')"
printf 'kind=%s export_s=%.1f %s keys_within_export=%s peak_pss_mb=%d %s %s\n' "$kind" \
  "$(python3 -c "print($done_at - $start)")" "$(cat "$run/probe.log")" "$within" $((peak / 1024)) \
  "${idle:-idle=failed}" "${ui:-ui_stall_ms=?}"
[ -s "$run/idle.err" ] && sed 's/^/    idle: /' "$run/idle.err" >&2
[ -s "$run/probe.err" ] && sed 's/^/    /' "$run/probe.err" >&2
finish
INSIDE
chmod +x "$work/inside.sh"

for ((r = 1; r <= runs; r++)); do
  for kind in $kinds; do
    for i in "${!programs[@]}"; do
      run="$work/run-$r-$kind-$i"
      mkdir -p "$run"
      out="$(env -i PATH="$PATH" LANG=C.UTF-8 NORAVI_EXPORT_DELAY="${NORAVI_EXPORT_DELAY:-0}" xvfb-run -a -s "-screen 0 1440x900x24" \
        dbus-run-session -- "$work/inside.sh" "${programs[$i]}" "$run" "$probe" "$work/book.md" "$kind" "$keys" \
        "$work" "$stall" 2>"$run/err.log" || true)"
      line="$(grep -o 'kind=.*' <<<"$out" || true)"
      # NORAVI_EXPORT_LOGS=DIR keeps each run's program output there.
      if [ -n "${NORAVI_EXPORT_LOGS:-}" ]; then
        mkdir -p "$NORAVI_EXPORT_LOGS"
        cp "$run/out.log" "$NORAVI_EXPORT_LOGS/run-$r-$kind-noravi$((i + 1)).log" 2>/dev/null || true
        cp "$run/stalls.log" "$NORAVI_EXPORT_LOGS/run-$r-$kind-noravi$((i + 1)).stalls" 2>/dev/null || true
      fi
      if [ -z "$line" ]; then
        echo "noravi#$((i + 1)) run $r $kind: failed" >&2
        tail -n 5 "$run/err.log" >&2 || true
      else
        echo "noravi#$((i + 1)) ${programs[$i]}: $line"
        grep '^    ' "$run/err.log" >&2 || true
      fi
    done
  done
done
