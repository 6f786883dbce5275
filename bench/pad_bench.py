#!/usr/bin/python3
"""The launcher's idle cost and time to title with a game controller plugged
in and without, against the floor of the same run.

    /usr/bin/python3 bench/pad_bench.py --build build [--starts N] [--seconds S]

A pad exists here only as SDL's virtual one, inside the process that holds
it: the variants with a pad run quorbel_padded (tests/e2e/padded_launcher.cpp,
the real launcher beside the virtual pad) with a script that plugs the pad
in as soon as the launcher has started its controllers and then ends, so
that no thread of the test program runs beside the launcher. The variants:

    launcher        the quorbel binary
    padded, none    quorbel_padded, no pad plugged in
    padded, a pad   quorbel_padded, one pad plugged in from the start

Figures, per variant, each beside the floor program's (bench/floor.cpp, on
its 1 ms waits) on the same X server right after it: exec to the complete
title (median of --starts, ms), and over --seconds on the title the
process's CPU (utime + stime, %), its voluntary context switches a second
(its wake-ups) and its threads. The instruments and the play folder come
from run_bench.py; it needs the same build (make bench's).
"""

import argparse
import os
import shutil
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True
sys.path.insert(0, HERE)
import run_bench  # noqa: E402
from run_bench import harness  # noqa: E402


def wakeups(pid):
    """Voluntary context switches of every thread of the process so far."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{task}/status") as f:
            for line in f:
                if line.startswith("voluntary_ctxt_switches:"):
                    total += int(line.split()[1])
    return total


def idle(play, which, seconds):
    """(CPU %, wake-ups a second, threads) of the program on its title."""
    proc, _ = play.start(which)
    time.sleep(run_bench.SETTLE_SECONDS)
    tick = os.sysconf("SC_CLK_TCK")
    start = time.monotonic()
    ticks, switches = harness.cpu_ticks(proc.pid), wakeups(proc.pid)
    time.sleep(seconds)
    elapsed = time.monotonic() - start
    cpu = 100 * (harness.cpu_ticks(proc.pid) - ticks) / tick / elapsed
    rate = (wakeups(proc.pid) - switches) / elapsed
    threads = len(os.listdir(f"/proc/{proc.pid}/task"))
    if not proc.running():
        run_bench.fail(f"{which} ended during the idle run")
    proc.kill()
    return cpu, rate, threads


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", required=True, help="the CMake build folder")
    parser.add_argument("--starts", type=int, default=10, help="starts per time to title")
    parser.add_argument("--seconds", type=float, default=10.0, help="seconds of each idle run")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    programs = run_bench.Programs(build)
    padded = os.path.join(build, "tests", "e2e", "quorbel_padded")
    if not os.path.exists(padded):
        run_bench.fail(f"{padded} is not built")

    variants = (("launcher", None, None), ("padded, none", padded, None),
                ("padded, a pad", padded, "attach\nend\n"))
    print(f"{'variant':16} {'title ms':>9} {'floor ms':>9} {'idle CPU %':>11} {'floor %':>8} "
          f"{'wake-ups/s':>11} {'floor /s':>9} {'threads':>8}")
    for name, binary, script in variants:
        play = run_bench.Play(programs, window_manager=False)
        try:
            if binary:
                shutil.copy(binary, play.launcher)
            os.environ.pop("QUORBEL_PAD_SCRIPT", None)
            if script:
                path = os.path.join(play.desktop.workdir, "pad.script")
                with open(path, "w") as f:
                    f.write(script)
                os.environ["QUORBEL_PAD_SCRIPT"] = path  # the Desktop's programs inherit it
            titles = [play.time_to_picture("launcher")[0] for _ in range(args.starts)]
            floors = [play.time_to_picture("floor")[0] for _ in range(args.starts)]
            cpu, rate, threads = idle(play, "launcher", args.seconds)
            floor_cpu, floor_rate, _ = idle(play, "floor", args.seconds)
            print(f"{name:16} {statistics.median(titles):9.1f} {statistics.median(floors):9.1f} "
                  f"{cpu:11.1f} {floor_cpu:8.1f} {rate:11.0f} {floor_rate:9.0f} {threads:8d}", flush=True)
        finally:
            os.environ.pop("QUORBEL_PAD_SCRIPT", None)
            play.stop()


if __name__ == "__main__":
    main()
