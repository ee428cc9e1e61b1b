#!/usr/bin/env python3
"""What the history keeps of a short writing session in a large document,
in the real program: a generated manuscript of SIZE MB is opened, typed into
at its end for SECONDS seconds (a key every 150 ms), and the program quits.
Reported per program: the snapshots the session added and their bytes, once
the typed text is on disk (while the session goes on) and after the quit.

Two kinds of document: "known", whose text the history already holds from
a session an hour ago (the usual case: a document written on day after
day), and "new", which has no history yet.

Run inside a display and a session bus of its own, as scripts/bench does:

    tests/run-isolated --gui python3 bench/history_cost.py SIZE SECONDS PROGRAM...
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

size, seconds, programs = sys.argv[1], float(sys.argv[2]), sys.argv[3:]
here = os.path.dirname(os.path.abspath(__file__))
work = tempfile.mkdtemp(prefix="history-cost-")
source = os.path.join(work, "manuscript.md")
subprocess.run([sys.executable, os.path.join(here, "make_large_doc.py"), source, size], check=True)


def snapshots(root):
    out = {}
    for folder, _, names in os.walk(root):
        for name in names:
            if name.endswith(".md") and not name.startswith("."):
                path = os.path.join(folder, name)
                out[path] = os.path.getsize(path)
    return out


def wait_for(cond, limit, what):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        if cond():
            return
        time.sleep(0.2)
    raise SystemExit(f"history_cost: no {what} within {limit} s")


def settled(root):
    """The history has not changed for 3 s."""
    last, since = None, time.monotonic()
    while time.monotonic() - since < 3:
        now = snapshots(root)
        if now != last:
            last, since = now, time.monotonic()
        time.sleep(0.5)
    return last


class Run:
    def __init__(self, program, home, doc):
        self.log = os.path.join(home, f"log-{time.monotonic_ns()}")
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   XDG_DATA_HOME=os.path.join(home, ".local/share"), NORAVI_TIMELINE="1")
        self.proc = subprocess.Popen([program, "--folder", os.path.dirname(doc), "--open", doc],
                                     stdout=open(self.log, "wb"), stderr=subprocess.STDOUT, env=env)
        wait_for(lambda: "timeline first-paint" in open(self.log, errors="replace").read(), 600, "painted text")

    def quit(self):
        self.proc.send_signal(signal.SIGTERM)
        self.proc.wait(300)


def session(k, program, kind):
    home = os.path.join(work, f"home-{kind}")
    shutil.rmtree(home, ignore_errors=True)
    os.makedirs(os.path.join(home, ".config", "noravi"))
    with open(os.path.join(home, ".config", "noravi", "defaults.json"), "w") as f:
        f.write('{"prefs": {"sidebar": false}}\n')
    folder = os.path.join(home, "folder")
    os.makedirs(folder)
    doc = os.path.join(folder, "manuscript.md")
    shutil.copyfile(source, doc)
    history = os.path.join(home, ".local/share/noravi/history")
    hour_ago = time.time() - 3600
    if kind == "known":
        # An earlier session's close kept the text; it was an hour ago.
        Run(program, home, doc).quit()
        for path in snapshots(history):
            folder_of, name = os.path.split(path)
            os.rename(path, os.path.join(folder_of, f"{int(name[:-3]) - 3_600_000}.md"))
    os.utime(doc, (hour_ago, hour_ago))
    before = snapshots(history)

    run = Run(program, home, doc)
    time.sleep(2)
    subprocess.run(["xdotool", "key", "ctrl+End"], check=False)
    typed, end = "", time.monotonic() + seconds
    while time.monotonic() < end:
        word = "word%d " % len(typed)
        subprocess.run(["xdotool", "type", "--delay", "150", word], check=False)
        typed += word
    tail = typed.encode()[-40:]
    wait_for(lambda: open(doc, "rb").read().rstrip().endswith(tail.rstrip()), 300, "typed text on disk")
    during = settled(history)
    run.quit()
    after = settled(history)

    def added(now):
        new = {p: s for p, s in now.items() if p not in before}
        return len(new), sum(new.values()) / 1e6
    n1, mb1 = added(during)
    n2, mb2 = added(after)
    print(f"noravi#{k} {kind:6} "
          f"{len(typed):5} keys  while writing: {n1} snapshots {mb1:6.1f} MB   after the quit: {n2} snapshots {mb2:6.1f} MB",
          flush=True)


# A window manager gives the program's window the keyboard.
wm = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) if shutil.which("openbox") else None
print(f"== history of {seconds:.0f} s of typing in a {size} MB document", flush=True)
for k, program in enumerate(programs, 1):
    print(f"noravi#{k}: {program}", flush=True)
for kind in ("known", "new"):
    for k, program in enumerate(programs, 1):
        session(k, os.path.abspath(program), kind)
if wm:
    wm.terminate()
    wm.wait()
shutil.rmtree(work, ignore_errors=True)
