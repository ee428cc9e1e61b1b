#!/usr/bin/env python3
"""One run of the large-document benchmark, inside a virtual display (see
large_doc_bench.sh): starts the program on a copy of a generated document
with a home folder of its own, and reports one line of figures:

    open-ms      exec to the document's text painted and editable (the
                 program's own timeline, NORAVI_TIMELINE=1)
    p50 p95      keystroke-to-paint of the typed keys (the page's own
                 measure, its "benchmark" preference)
    disk-ms      from the last typed key until the file on disk holds it
    pss-mb       memory (PSS) of the program and every process below it at
                 the end; peak-mb the highest seen while it ran
    cpu-key      processor ms per typed key of the program and every process
                 below it, from the first key until the timings are reported
                 (saves included); web-key the web processes' share. Unlike
                 the times, these hardly move with the machine's load

    large_doc_run.py PROGRAM DOC WHERE(end|middle) KEYS DELAY WORK
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import time

import proc_tree

program, doc, where, keys, delay, work = sys.argv[1:7]
keys = int(keys)
home = os.path.join(work, "home")
folder = os.path.join(work, "folder")
shutil.rmtree(home, ignore_errors=True)
shutil.rmtree(folder, ignore_errors=True)
os.makedirs(os.path.join(home, ".config", "noravi"))
os.makedirs(folder)
target = os.path.join(folder, os.path.basename(doc))
shutil.copyfile(doc, target)
numbering = "true" if os.environ.get("NORAVI_LARGE_NUMBERING") == "1" else "false"
with open(os.path.join(home, ".config", "noravi", "defaults.json"), "w") as f:
    f.write('{"prefs": {"benchmark": true, "sidebar": false}, "look": {"numbering": %s}}\n' % numbering)

log_path = os.path.join(work, f"run-{time.monotonic_ns()}.log")
env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
           XDG_DATA_HOME=os.path.join(home, ".local/share"), XDG_CACHE_HOME=os.path.join(home, ".cache"),
           NORAVI_TIMELINE="1")
log = open(log_path, "wb")
proc = subprocess.Popen([program, "--folder", folder, "--open", target], stdout=log, stderr=subprocess.STDOUT, env=env)


def text():
    with open(log_path, "rb") as f:
        return f.read().decode("utf-8", "replace")


def pss_mb():
    return proc_tree.pss_kb(proc_tree.below(proc.pid))[0] // 1024


def cpu_ms(web_only=False):
    procs = proc_tree.processes()
    only = (lambda name: "WebKitWebProces" in name) if web_only else None
    return proc_tree.cpu_ms(proc_tree.below(proc.pid, procs), procs, only)


peak = 0


def sample():
    global peak
    peak = max(peak, pss_mb())


def wait_for(what, cond, limit):
    end = time.monotonic() + limit
    last = 0.0
    while time.monotonic() < end:
        if cond():
            return True
        if proc.poll() is not None:
            fail(f"the program ended while waiting for {what}")
        if time.monotonic() - last > 1:
            sample()
            last = time.monotonic()
        time.sleep(0.05)
    fail(f"no {what} within {limit} s")


def settle(limit=120):
    """Waits until the program and its web processes are idle: under 5% of
    one processor over a second."""
    end = time.monotonic() + limit
    before = cpu_ms()
    while time.monotonic() < end:
        time.sleep(1)
        sample()
        now = cpu_ms()
        if now - before < 50:
            return
        before = now


def fail(why):
    print(f"large_doc_run: {os.path.basename(doc)} {where}: {why}; the log's last lines:", file=sys.stderr)
    print("\n".join(text().splitlines()[-8:]), file=sys.stderr)
    stop()
    print("failed")
    sys.exit(0)


def stop():
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(60)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def xdo(*args):
    subprocess.run(["xdotool", *args], check=False, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


wait_for("painted text", lambda: re.search(r"^timeline first-paint ms=(\d+)", text(), re.M), 900)
open_ms = int(re.search(r"^timeline first-paint ms=(\d+)", text(), re.M).group(1))
settle()
if where == "end":
    xdo("key", "ctrl+End")
else:
    xdo("key", "ctrl+f")
    time.sleep(0.5)
    xdo("type", "--delay", "60", "MIDPOINT")
    xdo("key", "Return")
    xdo("key", "Escape")
    xdo("key", "End")
    xdo("key", "Return")
settle()

typed = ("the quick brown fox jumps over the lazy dog " * 20)[:keys].rstrip() + "."
before = os.stat(target).st_mtime_ns
cpu_before, web_before = cpu_ms(), cpu_ms(True)
subprocess.run(["xdotool", "type", "--delay", delay, "--", typed], check=False)
last_key = time.monotonic()


def on_disk():
    global before
    m = os.stat(target).st_mtime_ns
    if m == before:
        return False
    before = m
    with open(target, "rb") as f:
        return typed.encode() in f.read()


wait_for("typed text on disk", on_disk, 600)
disk_ms = int((time.monotonic() - last_key) * 1000)
report = rf"bench keystroke-to-paint n={keys // 100 * 100} p50=([\d.]+) p95=([\d.]+)"
wait_for("keystroke timings", lambda: re.search(report, text()), 600)
p50, p95 = re.search(report, text()).groups()
cpu_key = (cpu_ms() - cpu_before) / keys
web_key = (cpu_ms(True) - web_before) / keys
settle(30)
now = pss_mb()
peak = max(peak, now)
stop()
size_mb = os.path.getsize(doc) / 1e6
print(f"open-ms={open_ms} p50={p50} p95={p95} disk-ms={disk_ms} pss-mb={now} peak-mb={peak} x-size={peak / size_mb:.1f} "
      f"cpu-key={cpu_key:.1f} web-key={web_key:.1f}")
