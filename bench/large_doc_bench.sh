#!/usr/bin/env bash
# Large documents in the real program: a generated 10 MB and 100 MB
# manuscript (and a 0.1 MB one, the floor they are compared with), each opened, then typed into at its end and in its middle (a
# fresh start for each place; the middle is found with Find). Per document
# and place: exec to editable, keystroke-to-paint p50/p95, the time from the
# last typed key until the file on disk holds it, the memory (PSS) of
# all the program's processes, at the end and at its highest, and the
# processor time per typed key of all of them and of the web process alone
# (ms; these move far less with the machine's load than the times do).
#
#   bench/large_doc_bench.sh [path/to/noravi ...]   (default: build/bench/app/noravi)
#
# Given several programs (a build before a change beside one after it),
# each place is run with one after the other, under the same load.
#
#   NORAVI_LARGE_SIZES="0.1 10 100"   document sizes in MB
#   NORAVI_LARGE_KEYS=200         keys typed per place (every 100 are reported)
#   NORAVI_LARGE_DELAY=40         ms between keys
#   NORAVI_LARGE_NUMBERING=1      with heading numbers on (the look's "numbering")
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=bench/lib.sh
. bench/lib.sh
[ $# -gt 0 ] || set -- build/bench/app/noravi
bench_programs large_doc_bench "$@"
bench_need_tools large_doc_bench xvfb-run xdotool dbus-run-session python3
sizes="${NORAVI_LARGE_SIZES:-0.1 10 100}"
keys="${NORAVI_LARGE_KEYS:-200}"
delay="${NORAVI_LARGE_DELAY:-40}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
for s in $sizes; do python3 bench/make_large_doc.py "$work/manuscript-$s.md" "$s"; done

cat >"$work/inside.sh" <<'INSIDE'
#!/usr/bin/env bash
set -u
work="$1"; sizes="$2"; keys="$3"; delay="$4"; shift 4
command -v openbox >/dev/null && { openbox >/dev/null 2>&1 & sleep 1; }
for s in $sizes; do
  for where in end middle; do
    k=0
    for program in "$@"; do
      k=$((k + 1))
      line="$(python3 bench/large_doc_run.py "$program" "$work/manuscript-$s.md" "$where" "$keys" "$delay" "$work/run")"
      echo "noravi#$k ${s}MB $where $line" | tee -a "$work/results" >&2
    done
  done
done
INSIDE
chmod +x "$work/inside.sh"
mkdir -p "$work/session" "$work/run"
: >"$work/results"
env -i PATH="$PATH" HOME="$work/session" LANG=C.UTF-8 NORAVI_LARGE_NUMBERING="${NORAVI_LARGE_NUMBERING:-0}" \
  xvfb-run -a -s "-screen 0 1440x900x24" dbus-run-session -- "$work/inside.sh" "$work" "$sizes" "$keys" "$delay" "${programs[@]}" \
  2>"$work/session.log" || true
grep -a large_doc "$work/session.log" >&2 || true

python3 - "$work/results" "$(cut -d' ' -f1 /proc/loadavg)" "${programs[@]}" <<'REPORT'
import sys
if len(sys.argv) > 4:
    for k, path in enumerate(sys.argv[3:], 1):
        print(f"noravi#{k}: {path}")
print(f"== large documents (load average {sys.argv[2]} at the end)")
print(f"{'':9} {'doc':6} {'place':7} {'open s':>7} {'p50 ms':>7} {'p95 ms':>7} {'disk s':>7} {'PSS MB':>7} {'peak MB':>8} {'peak/size':>9} {'cpu/key':>8} {'web/key':>8}")
ok = True
for line in open(sys.argv[1], encoding="utf-8"):
    who, doc, where, *fields = line.split()
    f = dict(x.split("=", 1) for x in fields if "=" in x)
    if "open-ms" not in f:
        print(f"{who:9} {doc:6} {where:7} failed")
        ok = False
        continue
    print(f"{who:9} {doc:6} {where:7} {int(f['open-ms']) / 1000:7.1f} {f['p50']:>7} {f['p95']:>7} "
          f"{int(f['disk-ms']) / 1000:7.1f} {f['pss-mb']:>7} {f['peak-mb']:>8} {f['x-size']:>9} "
          f"{f.get('cpu-key', '-'):>8} {f.get('web-key', '-'):>8}")
print("goals: 10 MB editable <= 2 s, p95 <= 50 ms, on disk <= 1.5 s; "
      "100 MB editable <= 15 s, p95 <= 200 ms, on disk <= 3 s, memory <= 6x the size")
sys.exit(0 if ok else 1)
REPORT
