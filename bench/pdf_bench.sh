#!/usr/bin/env bash
# The PDF export of a generated 200,000-word document (about 490 pages, with
# the title in the header and page numbers in the footer) in the real
# program: the time from the save panel's Return to the finished file, and
# the longest time the program's main loop was away meanwhile, overall and
# after the web engine had printed (measured from outside by
# noravi-stall-probe, which the benchmarks build). Also the peak memory
# (PSS) of the program and all its processes during the export, and, while
# it runs, keys typed into the window (noravi-key-glyph, 10 a second in
# rounds of 100): key -> glyph p50/p95 of each round; and one such round
# typed before the export, in the same run, to show what the export adds.
#
#   bench/pdf_bench.sh [path/to/noravi ...]     (default: build/bench/app/noravi)
#
# NORAVI_PDF_MB=10 exports a generated manuscript of that many megabytes
# (bench/make_large_doc.py) instead of the 200,000 words. The document
# opens with its first line empty, where the typed keys go.
#
# Given several programs (a build of the code before a change beside one
# after it), each run exports with them one after the other under the same
# load. NORAVI_PDF_RUNS (default 1) runs per program; NORAVI_PDF_STALLS=1 lists
# every stall over 50 ms with the time it began. NORAVI_PDF_CANCEL=N clicks
# the progress indicator's Cancel N seconds into the export instead, and
# measures the time until the print's processes and temporary files are
# gone, the files and the processes each (and that no file was written;
# NORAVI_PDF_KEEP=PREFIX keeps shots of the screen before and after and the
# program's output). Runs under xvfb-run with a private
# session bus; the keys and the click come from xdotool.
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -gt 0 ] || set -- build/bench/app/noravi
# shellcheck source=bench/lib.sh
. bench/lib.sh
bench_programs pdf_bench "$@"
probe="$(bench_built pdf_bench noravi-stall-probe)"
glyph="$(bench_built pdf_bench noravi-key-glyph)"
bench_need_tools pdf_bench xvfb-run xdotool dbus-run-session gdbus python3
runs="${NORAVI_PDF_RUNS:-1}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp bench/proc_tree.py "$work/proc_tree.py"
if [ -n "${NORAVI_PDF_MB:-}" ]; then
  python3 bench/make_large_doc.py "$work/body.md" "$NORAVI_PDF_MB"
  # Its first line is "# A long manuscript": the window's title.
  { printf '\n\n'; cat "$work/body.md"; } >"$work/long.md"
else
python3 - "$work/long.md" <<'LONG'
import random, sys
sys.path.insert(0, "bench")
import make_page_corpus
with open(sys.argv[1], "w", encoding="utf-8") as f:
    f.write("\n\n" + make_page_corpus.long_document(random.Random(7)))
LONG
fi

# One export inside the virtual display: $1 the program, $2 a fresh folder
# for the run. Prints the probe's line.
cat >"$work/inside.sh" <<'INSIDE'
#!/usr/bin/env bash
set -u
program="$1"; run="$2"; probe="$3"; doc="$4"; glyph="$5"; work="$6"; cancel="${7:-}"
home="$run/home"; folder="$run/w"; tmp="$run/tmp"
mkdir -p "$home/.config/noravi" "$folder" "$tmp"
cp "$doc" "$folder/long.md"
printf '{"prefs": {"benchmark": true}, "exportOpts": {"paper": "a4", "header": true, "footer": true, "h1break": false, "hrbreak": false}}\n' \
  >"$home/.config/noravi/defaults.json"
command -v openbox >/dev/null && { openbox >/dev/null 2>&1 & }
HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache" \
  TMPDIR="$tmp" OQ_LANG=en "$program" --folder "$folder" "$folder/long.md" >"$run/out.log" 2>&1 &
pid=$!
finish() { kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; }
wait_line() {
  for _ in $(seq 1 480); do
    grep -q "$1" "$run/out.log" && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.5
  done
  return 1
}
# A window of this title up, in front and with the keyboard.
front() {
  for _ in $(seq 1 600); do
    xdotool search --onlyvisible --name "$1" windowactivate --sync >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}
wait_line "bench load-to-editable" || { echo "pdf_bench: the document never became editable" >&2; tail -n 5 "$run/out.log" >&2; finish; exit 1; }
front "A long" || { echo "pdf_bench: no document window" >&2; finish; exit 1; }
win="$(xdotool search --onlyvisible --name "A long" | head -n1)"
# The caret at the start of the empty first line, with an empty one below.
xdotool key --clearmodifiers ctrl+Home
sleep 1
# The same keys typed without an export, for comparison.
idle="$(timeout 60 "$glyph" type "$win" 10 100 2>/dev/null || true)"
idle_p50="$(grep -o 'p50_ms=[0-9.]*' <<<"$idle" | cut -d= -f2)"
idle_p95="$(grep -o 'p95_ms=[0-9.]*' <<<"$idle" | cut -d= -f2)"
procs_before="$(python3 "$work/proc_tree.py" pss "$pid" | cut -d' ' -f2)"
procs_count_before="$(python3 "$work/proc_tree.py" count "$pid")"
gdbus call --session --dest page.noravi.Noravi --object-path /page/noravi/Noravi \
  --method org.gtk.Actions.Activate exportPDF '[]' '{}' >/dev/null
front '^Export PDF$' || { echo "pdf_bench: no export sheet" >&2; finish; exit 1; }
sleep 1  # the sheet takes keys once it has settled
xdotool key --clearmodifiers Return
front '^Export$' || { echo "pdf_bench: no save panel" >&2; finish; exit 1; }
sleep 1
if [ -n "$cancel" ]; then
  xdotool key --clearmodifiers Return
  sleep "$cancel"
  # The indicator's Cancel: the button stands right of the 240-pixel bar
  # (8 between), the two centred together 28 pixels above the window's foot.
  eval "$(xdotool getwindowgeometry --shell "$win")"
  import -window root "$run/before-cancel.png" 2>/dev/null || true
  xdotool mousemove --sync $((X + WIDTH / 2 + 124)) $((Y + HEIGHT - 64)) click 1
  clicked="$(date +%s%N)"
  gone=""; files_gone=""; procs_gone=""
  for _ in $(seq 1 1200); do
    # The files first: the count of processes takes a moment to make.
    [ -z "$files_gone" ] && ! compgen -G "$tmp/noravi-print-*" >/dev/null &&
      files_gone="$(( ($(date +%s%N) - clicked) / 1000000 ))"
    # Counted from their stat: reading the memory of a process that is
    # ending waits until the kernel has freed it.
    n="$(python3 "$work/proc_tree.py" count "$pid")"
    since="$(( ($(date +%s%N) - clicked) / 1000000 ))"
    [ -z "$procs_gone" ] && [ "$n" -le "$procs_count_before" ] && procs_gone=$since
    if [ -n "$files_gone" ] && [ -n "$procs_gone" ]; then
      gone=$since
      break
    fi
    sleep 0.02
  done
  import -window root "$run/after-cancel.png" 2>/dev/null || true
  sleep 2
  left="$( (ls "$folder"; ls "$tmp") | grep -v '^long.md$' | tr '\n' ' ')"
  echo "cancel_to_gone_ms=${gone:-never} files_gone_ms=${files_gone:-never} processes_gone_ms=${procs_gone:-never} processes_before=$procs_before left=[${left% }] window=${X},${Y},${WIDTH}x${HEIGHT}"
  finish
  exit 0
fi
"$probe" "$folder/long.pdf" "$tmp" 1800 >"$run/probe.log" 2>"$run/stalls.log" &
probe_pid=$!
sleep 0.2
xdotool key --clearmodifiers Return
# The memory of every process of the program, sampled until the file is in.
( peak=0
  while kill -0 "$probe_pid" 2>/dev/null; do
    kb="$(python3 "$work/proc_tree.py" pss "$pid" | cut -d' ' -f1)"
    [ "${kb:-0}" -gt "$peak" ] && peak="$kb"
    echo "$peak" >"$run/peak"
    sleep 0.5
  done ) &
sampler=$!
# Keys typed meanwhile, in rounds, until the file is in.
sleep 2
rounds=""
while kill -0 "$probe_pid" 2>/dev/null; do
  xdotool windowactivate --sync "$win" >/dev/null 2>&1
  # Each round on an empty line of its own, as the tool reads one line.
  xdotool key --clearmodifiers Return
  sleep 0.5
  line="$(timeout 60 "$glyph" type "$win" 10 100 2>/dev/null || true)"
  p50="$(grep -o 'p50_ms=[0-9.]*' <<<"$line" | cut -d= -f2)"
  p95="$(grep -o 'p95_ms=[0-9.]*' <<<"$line" | cut -d= -f2)"
  missing="$(grep -o 'missing=[0-9]*' <<<"$line" | cut -d= -f2)"
  rounds="$rounds ${p50:-?}/${p95:-?}${missing:+/$missing}"
done
wait "$probe_pid"
# Only the sampler: the program and the window manager run on.
wait "$sampler"
cat "$run/probe.log"
cat "$run/stalls.log" >&2
echo "peak_pss_mb=$(( $(cat "$run/peak" 2>/dev/null || echo 0) / 1024 )) key_glyph_p50/p95_ms without_export=${idle_p50:-?}/${idle_p95:-?} rounds_during_export=[${rounds# }] (p50/p95/keys not shown)"
pages="$(pdfinfo "$folder/long.pdf" 2>/dev/null | awk '/^Pages:/ { print $2 }')"
echo "pages=${pages:-?}"
finish
INSIDE
chmod +x "$work/inside.sh"

for ((r = 1; r <= runs; r++)); do
  for i in "${!programs[@]}"; do
    run="$work/run-$r-$i"
    mkdir -p "$run"
    out="$(env -i PATH="$PATH" LANG=C.UTF-8 xvfb-run -a -s "-screen 0 1440x900x24" \
      dbus-run-session -- "$work/inside.sh" "${programs[$i]}" "$run" "$probe" "$work/long.md" "$glyph" "$work" \
      "${NORAVI_PDF_CANCEL:-}" 2>"$run/err.log" || true)"
    if [ -n "${NORAVI_PDF_CANCEL:-}" ]; then
      echo "noravi#$((i + 1)) ${programs[$i]}: $(grep -o 'cancel_to_gone.*' <<<"$out" || echo 'cancel: failed')"
      if [ -n "${NORAVI_PDF_KEEP:-}" ]; then
        cp "$run/before-cancel.png" "$NORAVI_PDF_KEEP-before.png" 2>/dev/null
        cp "$run/after-cancel.png" "$NORAVI_PDF_KEEP-after.png" 2>/dev/null
        cp "$run/out.log" "$NORAVI_PDF_KEEP-out.log" 2>/dev/null
      fi
      continue
    fi
    line="$(grep -o 'pdf end-to-end.*' <<<"$out" || true)"
    pages="$(grep -o 'pages=.*' <<<"$out" || true) $(grep -o 'peak_pss_mb=.*' <<<"$out" || true)"
    if [ -z "$line" ]; then
      echo "noravi#$((i + 1)) run $r: failed" >&2
      tail -n 5 "$run/err.log" >&2 || true
    else
      echo "noravi#$((i + 1)) ${programs[$i]}: $line $pages"
      # NORAVI_PDF_STALLS=1: every stall over 50 ms, and when it began.
      if [ -n "${NORAVI_PDF_STALLS:-}" ]; then grep '^stall' "$run/err.log" | sed 's/^/    /' || true; fi
    fi
  done
done
