#!/usr/bin/python3
"""Scaling of tessel-fit over cores: fits the bundled "Kon et Koff" example with 2 x J repetitions at
--jobs 1 and at --jobs J (J = the smaller of the cores and 8) and prints the wall time, the speed-up and
the peak memory of each run. A benchmark, never run by the tests.

usage: bench/batch_scaling.py [PATH_TO_TESSEL_FIT] [--jobs J] [--runs N] [--seed S]
"""

import argparse
import os
import resource
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
EXAMPLES = ROOT / "examples"
CONCENTRATIONS_NM = (1, 3, 10, 30, 100)
GNU_TIME = "/usr/bin/time"


def data_options():
    options = []
    for nm in CONCENTRATIONS_NM:
        pair = f"{EXAMPLES}/kinetics/assoc_{nm}nM.txt,{EXAMPLES}/kinetics/dissoc_{nm}nM.txt"
        options += ["--data", pair, "--conc", f"{nm}e-9"]
    return options


def run_measured(fit, jobs, repetitions, seed):
    """Wall seconds, peak resident kB of tessel-fit alone, and its table without the duration column."""
    command = [str(fit), "--quiet", "--jobs", str(jobs), "--repeat", str(repetitions), "--seed", str(seed)]
    command += data_options() + [str(EXAMPLES / "directives" / "kon_koff.txt")]
    env = dict(os.environ, LC_ALL="C.UTF-8")  # the example files are written with a decimal point
    # A child forked from Python starts with Python's pages counted in its peak; GNU time's does not.
    rss_path = Path(f"/tmp/batch_scaling_{os.getpid()}_rss.txt")
    with_time = Path(GNU_TIME).is_file()
    if with_time:
        command = [GNU_TIME, "-q", "-f", "%M", "-o", str(rss_path)] + command
    start = time.perf_counter()
    child = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
    out, _ = child.communicate()
    elapsed = time.perf_counter() - start
    if child.returncode != 0:
        sys.exit(f"tessel-fit --jobs {jobs} failed with status {child.returncode}")
    if with_time:
        rss_kb = int(rss_path.read_text().split()[-1])
        rss_path.unlink()
    else:
        rss_kb = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss  # an upper bound
    figures = [line.rsplit(" | ", 1)[0] for line in out.decode().splitlines()]
    return elapsed, rss_kb, figures


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("fit", nargs="?", default=str(ROOT / "build" / "release" / "cli" / "tessel-fit"))
    parser.add_argument("--jobs", type=int, default=min(os.cpu_count() or 1, 8))
    parser.add_argument("--runs", type=int, default=3, help="runs of each setting; the fastest counts")
    parser.add_argument("--seed", type=int, default=12345)
    args = parser.parse_args()
    fit = Path(args.fit)
    if not fit.is_file():
        sys.exit(f"no tessel-fit at {fit}: build it first (cmake --build build/release)")
    jobs = max(1, args.jobs)
    repetitions = 2 * jobs

    results = {}
    for j in (1, jobs):
        best = None
        peak = 0
        figures = None
        for _ in range(max(1, args.runs)):
            elapsed, rss_kb, figures = run_measured(fit, j, repetitions, args.seed)
            best = elapsed if best is None else min(best, elapsed)
            peak = max(peak, rss_kb)
        results[j] = (best, peak, figures)
        print(f"--jobs {j:<2} {repetitions} repetitions: {best:7.2f} s, peak memory {peak / 1024:7.1f} MiB")

    t1, m1, f1 = results[1]
    tj, mj, fj = results[jobs]
    speed_up = t1 / tj
    print(f"speed-up at --jobs {jobs}: {speed_up:.2f} (goal at least {0.8 * jobs:.1f}, "
          f"{'met' if speed_up >= 0.8 * jobs else 'NOT met'})")
    if jobs > 1:
        print(f"memory growth: {(mj - m1) / 1024:.1f} MiB in all, {(mj - m1) / (jobs - 1):.0f} kB per extra job")
    print(f"same figures at --jobs 1 and --jobs {jobs}: {'yes' if f1 == fj else 'NO'}")
    print(f"cores: {os.cpu_count()}, load average: {os.getloadavg()[0]:.2f}")
    return 0 if f1 == fj else 1


if __name__ == "__main__":
    sys.exit(main())
