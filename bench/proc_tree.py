#!/usr/bin/env python3
"""A process and every process below it, read from /proc: how the benchmarks
measure a program together with its web processes (WebKit's processes run
below the program, some inside their sandbox).

    proc_tree.py pss PID    prints "<PSS in kB> <processes measured>"
    proc_tree.py cpu PID    prints "<own ms> <ms of the rest> <pid,pid,...>"
    proc_tree.py count PID  prints how many of them have not ended (no zombies),
                            read from their stat alone: reading the memory of a
                            process that is ending waits until its memory is gone
"""
import os
import sys

HZ = os.sysconf("SC_CLK_TCK")


def processes():
    """Each running process: pid -> (parent pid, name, processor ticks, state)."""
    out = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        cut = stat.rfind(")")
        fields = stat[cut + 2:].split()
        out[int(name)] = (int(fields[1]), stat[stat.find("(") + 1:cut], int(fields[11]) + int(fields[12]), fields[0])
    return out


def below(root, procs=None):
    """`root` and every process below it."""
    procs = processes() if procs is None else procs
    children = {}
    for pid, (ppid, _, _, _) in procs.items():
        children.setdefault(ppid, []).append(pid)
    out, todo = [], [root]
    while todo:
        pid = todo.pop()
        out.append(pid)
        todo += children.get(pid, [])
    return out


def pss_kb(pids):
    """The summed PSS of `pids` in kB, and how many could be read."""
    total, count = 0, 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
                        count += 1
                        break
        except OSError:
            pass
    return total, count


def cpu_ms(pids, procs, only=None):
    """Processor ms of those of `pids` in `procs` whose name `only` accepts."""
    ticks = sum(procs[p][2] for p in pids if p in procs and (only is None or only(procs[p][1])))
    return ticks * 1000 // HZ


if __name__ == "__main__":
    what, root = sys.argv[1], int(sys.argv[2])
    procs = processes()
    pids = below(root, procs)
    if what == "pss":
        print(*pss_kb(pids))
    elif what == "count":
        print(sum(1 for p in pids if p in procs and procs[p][3] != "Z"))
    elif what == "cpu":
        print(cpu_ms([root], procs), cpu_ms(pids[1:], procs), ",".join(map(str, pids)))
    else:
        sys.exit(f"proc_tree: unknown measure {what}")
