#!/usr/bin/env python3
"""Follows the resident memory of a program and of every process it started, measured from
outside, until the program ends, and keeps the largest sum seen in a file (bytes).

    resident_memory.py PID OUTPUT

Should the sum pass a safety limit far above what the program may use, the web engine's
processes among them are ended and the file says "beyond" instead: a program that lets a page
grow must not take the machine with it while its test fails."""

import os
import signal
import sys
import time

SAFETY_LIMIT = 6 << 30
PAGE_SIZE = os.sysconf("SC_PAGE_SIZE")


def children(pid):
    found = []
    try:
        for thread in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{thread}/children", encoding="ascii") as listed:
                found += [int(child) for child in listed.read().split()]
    except OSError:
        pass
    return found


def family(pid):
    members, waiting = [], [pid]
    while waiting:
        member = waiting.pop()
        members.append(member)
        waiting += children(member)
    return members


def resident(pid):
    try:
        with open(f"/proc/{pid}/statm", encoding="ascii") as statm:
            return int(statm.read().split()[1]) * PAGE_SIZE
    except (OSError, IndexError, ValueError):
        return 0


def end_engine_processes(members):
    for member in members:
        try:
            if os.path.basename(os.readlink(f"/proc/{member}/exe")).startswith("WebKit"):
                os.kill(member, signal.SIGKILL)
        except OSError:
            pass


def main():
    pid, output = int(sys.argv[1]), sys.argv[2]
    largest, beyond = 0, False
    while os.path.exists(f"/proc/{pid}"):
        members = family(pid)
        total = sum(resident(member) for member in members)
        if total > SAFETY_LIMIT:
            end_engine_processes(members)
            beyond = True
        if total > largest or beyond:
            largest = max(largest, total)
            with open(output + ".new", "w", encoding="ascii") as kept:
                kept.write("beyond\n" if beyond else f"{largest}\n")
            os.replace(output + ".new", output)
        time.sleep(0.05)


if __name__ == "__main__":
    main()
