#!/usr/bin/python3
"""Threads inside one fit: tessel-fit --threads N against --threads 1 on the measured T200 8-cycle
titration (tests/fixtures/t200, its directive's three lines, read step 1), swarm alone on every point
(--no-refine) and with the default refinement; and a "Kon" fit of one synthetic curve of 1,000,000
points, 100 iterations. Runs alternate between the thread counts; prints the median wall time of each,
the speed-up, and whether the rows are the same. Also --jobs J --repeat J on a file of 3,000,000 lines,
whose peak memory should stay near one copy of the data. A benchmark, never run by the tests.

usage: bench/threads_scaling.py [PATH_TO_TESSEL_FIT] [--threads N] [--runs R] [--seed S] [--skip-long]
"""

import argparse
import math
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
T200 = ROOT / "tests" / "fixtures" / "t200"
GNU_TIME = "/usr/bin/time"


def run(fit, arguments, measure_memory=False):
    """Wall seconds, peak resident kB (0 unless measured), the table without its duration column, and the
    sum of that column (the fits' own seconds, without reading the files)."""
    command = [str(fit), "--quiet"] + arguments
    env = dict(os.environ, LC_ALL="C.UTF-8")
    rss_path = Path(f"/tmp/threads_scaling_{os.getpid()}_rss.txt")
    if measure_memory and Path(GNU_TIME).is_file():
        command = [GNU_TIME, "-q", "-f", "%M", "-o", str(rss_path)] + command
    start = time.perf_counter()
    child = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
    elapsed = time.perf_counter() - start
    if child.returncode != 0:
        sys.exit(f"tessel-fit {' '.join(arguments)} failed ({child.returncode}): {child.stderr.decode()}")
    rss_kb = 0
    if rss_path.is_file():
        rss_kb = int(rss_path.read_text().split()[-1])
        rss_path.unlink()
    lines = child.stdout.decode().splitlines()
    rows = [line.rsplit(" | ", 1)[0] for line in lines]
    fitting = sum(float(line.rsplit(" | ", 1)[1]) for line in lines[1:])
    return elapsed, rss_kb, rows, fitting


def compare(fit, name, arguments, threads, runs):
    times = {1: [], threads: []}
    fitting = {1: [], threads: []}
    rows = {}
    for _ in range(runs):
        for t in (1, threads):
            elapsed, _, table, seconds = run(fit, ["--jobs", "1", "--threads", str(t)] + arguments)
            times[t].append(elapsed)
            fitting[t].append(seconds)
            rows.setdefault(t, table)
            if table != rows[t]:
                sys.exit(f"{name}: two runs with --threads {t} gave different rows")
    one, many = statistics.median(times[1]), statistics.median(times[threads])
    fit_one, fit_many = statistics.median(fitting[1]), statistics.median(fitting[threads])
    same = "same rows" if rows[1] == rows[threads] else "ROWS DIFFER"
    print(f"{name} ({len(rows[1]) - 1} repetitions): --threads 1 {one:7.2f} s, --threads {threads} {many:7.2f} s, "
          f"speed-up {one / many:5.2f}; the fits alone {fit_one:7.2f} s and {fit_many:7.2f} s, speed-up "
          f"{fit_one / fit_many:5.2f}; {same} (medians of {runs})")
    return rows[1] == rows[threads]


def write_kon_curve(path, points):
    """A 600 s association at 30 nM, Kon 1e5 /M/s, Koff 1e-3 /s, Rmax 100, with a small pseudo-noise."""
    c = 3e-8
    req = 100.0 * c / (1e-8 + c)
    with open(path, "w") as out:
        for k in range(points):
            t = 600.0 * k / points
            y = 0.5 + req * (1.0 - math.exp(-(1e5 * c + 1e-3) * t)) + 0.3 * math.sin(0.37 * k)
            out.write(f"{t:.9g}\t{y:.9g}\n")


def kon_directive(path, iterations):
    header = ("Social Max|Min|Ini|Cognitive Max|Min|Ini|Constriction Max|Min|Ini|Inertia Max|Min|Parti/Swarm Max|"
              "Min|Ini|Swarm Max|Ini|Chance mutation|+Score BBestG|explo inertia|Nb itera no New|% Mutation|"
              "% Mutation Genesis|Nb Max Itera|Rmax Max|Rmax Min|Kon Max|Kon Min|Koff Max|Koff Min|Rini Max|"
              "Rini Min|Comment\n")
    line = f"2.5|0.5|1.5|2.5|0.5|1.5|0.9|0.5|0.729|0.9|0.4|20|4|8|20|10|10|0|0|20|1|10|{iterations}|500|1|1e8|1e2|1|1e-6|5|-5|long curve\n"
    Path(path).write_text("type test | 1\n" + header + line)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("fit", nargs="?", default=str(ROOT / "build" / "release" / "cli" / "tessel-fit"))
    parser.add_argument("--threads", type=int, default=8)
    parser.add_argument("--runs", type=int, default=3, help="runs of each setting; the median counts")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--skip-long", action="store_true", help="no 1,000,000-point fit, no 3,000,000-line file")
    args = parser.parse_args()
    fit = Path(args.fit)
    if not fit.is_file():
        sys.exit(f"no tessel-fit at {fit}: build it first (cmake --build build/release)")
    print(f"{os.cpu_count()} cores, load {os.getloadavg()[0]:.1f} at the start")

    t200 = ["--seed", str(args.seed), "--repeat", "1", "--sources", str(T200 / "cycles.tsv"), str(T200 / "kon_koff.txt")]
    same = compare(fit, "T200, swarm alone on every point", ["--no-refine"] + t200, args.threads, args.runs)
    same &= compare(fit, "T200, refined (default)", t200, args.threads, args.runs)
    if not args.skip_long:
        with tempfile.TemporaryDirectory() as folder:
            data = Path(folder) / "kon_1e6.txt"
            write_kon_curve(data, 1_000_000)
            directive = Path(folder) / "kon.txt"
            kon_directive(directive, 100)
            kon = ["--seed", str(args.seed), "--repeat", "1", "--data", str(data), "--conc", "3e-8", str(directive)]
            same &= compare(fit, "Kon, 1,000,000 points, 100 iterations, refined (default)", kon, args.threads, args.runs)
            same &= compare(fit, "Kon, 1,000,000 points, 100 iterations, swarm alone", ["--no-refine"] + kon,
                            args.threads, 1)

            big = Path(folder) / "kon_3e6.txt"
            write_kon_curve(big, 3_000_000)
            kon_directive(directive, 5)
            for jobs in (1, 16):
                elapsed, rss_kb, _, _ = run(fit, ["--jobs", str(jobs), "--threads", "1", "--seed", "1", "--repeat",
                                               str(jobs), "--data", str(big), "--conc", "3e-8", str(directive)],
                                         measure_memory=True)
                print(f"3,000,000 lines, --jobs {jobs:<2} --repeat {jobs:<2}: {elapsed:7.2f} s, "
                      f"peak memory {rss_kb / 1024:7.1f} MiB")
    print(f"load {os.getloadavg()[0]:.1f} at the end")
    return 0 if same else 1


if __name__ == "__main__":
    sys.exit(main())
