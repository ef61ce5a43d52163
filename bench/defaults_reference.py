#!/usr/bin/python3
"""tessel-fit with its built-in settings (--type, no directive file) against SciPy, whole-process wall time:

1. synthetic "Kon et Koff" sets (five concentrations, 4,510 points, Gaussian noise): ten seeds of tessel-fit,
   each its own process, against SciPy's curve_fit from ten random starts within the same bounds (their
   total time); every seed must reach the least-squares minimum within 1e-6 relative;
2. the measured T200 titration (tests/fixtures/t200, eight cycles, read step 10): ten seeds against one
   SciPy least_squares fit from a generic start; every seed within 1e-9 of the minimum;
3. a "Kon" fit of one association curve of 1,000,000 points.

Each tessel-fit time is that of the whole process (start, reading the files, the fit, the table), and the
medians are over --rounds repeats. The minimum of a set is the lowest Fit Square any fit found. SciPy is a
reference only, never used by the program or its tests (bench/README.md says how to get it).
Usage: bench/defaults_reference.py TESSEL_FIT [--sets N] [--rounds R] [--points N]
"""

import argparse
import math
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np
from scipy.optimize import curve_fit, least_squares

HERE = os.path.dirname(os.path.abspath(__file__))
T200 = os.path.join(HERE, "..", "tests", "fixtures", "t200")
SEEDS = 10


def bounds(largest):
    """The built-in bounds (store/defaults.cpp) of "Kon et Koff": Rmax, Kon, Koff, Rini, Rfinal."""
    def outward(value):
        if value == 0:
            return 0.0
        exponent = math.floor(math.log10(abs(value))) - 1
        return math.copysign(math.ceil(abs(value) / 10**exponent * (1 - 1e-12)) * 10**exponent, value)
    level = outward(largest)
    return [0.0, 1e2, 1e-6, -level, -level], [outward(10 * largest), 1e8, 1.0, level, level]


class Kinetics:
    """The program's "Kon et Koff" model on blocks of (association time, response, molar, dissociation time,
    response); each dissociation anchored on its first response."""

    def __init__(self, blocks):
        as_array = lambda values: np.asarray(values, dtype=float)
        self.blocks = [(as_array(ta), as_array(ya), c, as_array(td), as_array(yd)) for ta, ya, c, td, yd in blocks]
        self.y = np.concatenate([np.concatenate([b[1], b[4]]) for b in self.blocks])
        self.largest = float(np.abs(self.y).max())
        self.points = len(self.y)

    def predict(self, p):
        rmax, kon, koff, rini, rfinal = p
        parts = []
        for ta, ya, c, td, yd in self.blocks:
            req = rmax * c / (koff / kon + c)
            parts.append(rini + req * (1.0 - np.exp(-(kon * c + koff) * ta)))
            parts.append(np.exp(-koff * td) * (yd[0] - rfinal) + rfinal)
        return np.concatenate(parts)

    def fit_square(self, p):
        return float(np.sum((self.predict(p) - self.y) ** 2))

    def jacobian(self, p):
        rmax, kon, koff, rini, rfinal = p
        rows = []
        for ta, ya, c, td, yd in self.blocks:
            d = koff + c * kon
            req = rmax * c * kon / d
            e = np.exp(-(kon * c + koff) * ta)
            j = np.zeros((len(ta), 5))
            j[:, 0] = c * kon / d * (1.0 - e)
            j[:, 1] = rmax * c * koff / d**2 * (1.0 - e) + req * c * ta * e
            j[:, 2] = -rmax * c * kon / d**2 * (1.0 - e) + req * ta * e
            j[:, 3] = 1.0
            rows.append(j)
            e = np.exp(-koff * td)
            j = np.zeros((len(td), 5))
            j[:, 2] = -td * e * (yd[0] - rfinal)
            j[:, 4] = 1.0 - e
            rows.append(j)
        return np.vstack(rows)


def synthetic_set(index, folder):
    """Kon 1e3-1e7 /M/s, Koff 1e-5-1e-1 /s, Rmax 10-1000 RU, levels within 2 % of Rmax, noise 0.1-2 % of Rmax;
    five concentrations three-fold apart up to 2-30 KD (its association reaching 40 % of its plateau at
    least); association 300 s and dissociation 600 s at 1 Hz."""
    rng = random.Random(1000 + index)
    log_uniform = lambda low, high: 10 ** rng.uniform(math.log10(low), math.log10(high))
    kon, koff, rmax = log_uniform(1e3, 1e7), log_uniform(1e-5, 1e-1), log_uniform(10, 1000)
    rini, rfinal = rng.uniform(-0.02, 0.02) * rmax, rng.uniform(-0.02, 0.02) * rmax
    sigma = log_uniform(1e-3, 2e-2) * rmax
    kd = koff / kon
    top = kd * log_uniform(2, 30)
    needed = -math.log(0.6) / 300
    if kon * top + koff < needed:
        top = (needed - koff) / kon
    blocks, options = [], []
    for i, molar in enumerate(top / 3**k for k in range(4, -1, -1)):
        req, kobs = rmax * molar / (kd + molar), kon * molar + koff
        ta = list(range(301))
        ya = [rini + req * (1 - math.exp(-kobs * t)) + rng.gauss(0, sigma) for t in ta]
        start = rini + req * (1 - math.exp(-kobs * 300))
        td = list(range(601))
        yd = [rfinal + (start - rfinal) * math.exp(-koff * t) + rng.gauss(0, sigma) for t in td]
        files = []
        for name, t, y in (("assoc", ta, ya), ("dissoc", td, yd)):
            path = os.path.join(folder, f"set{index}_{name}_{i}.txt")
            with open(path, "w") as out:
                out.writelines(f"{a}\t{b!r}\n" for a, b in zip(t, y))
            files.append(path)
        blocks.append((ta, ya, molar, td, yd))
        options += ["--data", ",".join(files), "--conc", repr(molar)]
    constants = f"Kon {kon:.3g}, Koff {koff:.3g}, KD {kd:.3g}, Rmax {rmax:.3g}, noise {sigma:.3g} RU"
    return Kinetics(blocks), options, constants


def t200_set(step):
    blocks, options = [], []
    with open(os.path.join(T200, "cycles.tsv")) as table:
        next(table)
        for line in table:
            cells = line.rstrip("\n").split("\t")
            association, dissociation = os.path.join(T200, cells[4]), os.path.join(T200, cells[6])
            a, d = np.loadtxt(association)[::step], np.loadtxt(dissociation)[::step]
            blocks.append((a[:, 0], a[:, 1], float(cells[3]), d[:, 0], d[:, 1]))
            options += ["--data", association + "," + dissociation, "--conc", cells[3]]
    return Kinetics(blocks), options


def tessel_fit(program, options, seed):
    """One whole process with the built-in settings: wall time, Fit Square."""
    arguments = [program, "--type", "Kon et Koff", *options, "--seed", str(seed), "--jobs", "1", "--quiet"]
    begin = time.perf_counter()
    out = subprocess.run(arguments, check=True, capture_output=True, text=True, env=dict(os.environ, LC_ALL="C"))
    wall = time.perf_counter() - begin
    row = [cell.strip() for cell in out.stdout.splitlines()[1].split(" | ")]
    return wall, float(row[-2])


def tessel_seeds(program, options, rounds):
    walls, fit_squares = [], []
    for _ in range(rounds):
        for seed in range(1, SEEDS + 1):
            wall, fit_square = tessel_fit(program, options, seed)
            walls.append(wall)
            fit_squares.append(fit_square)
    return statistics.median(walls), fit_squares


def random_starts(model, rounds):
    """curve_fit from ten random starts within the bounds (rate constants log-uniform), as a multi-start
    search does it: the total time of the ten, median over the rounds; the Fit Squares of the last round."""
    lower, upper = bounds(model.largest)
    index = np.arange(model.points)
    totals, found = [], []
    for r in range(rounds):
        rng = random.Random(77)
        found = []
        begin = time.perf_counter()
        for _ in range(SEEDS):
            start = [rng.uniform(lower[0], upper[0]), 10 ** rng.uniform(2, 8), 10 ** rng.uniform(-6, 0),
                     rng.uniform(lower[3], upper[3]), rng.uniform(lower[4], upper[4])]
            try:
                p, _ = curve_fit(lambda x, *q: model.predict(q), index, model.y, p0=start, bounds=(lower, upper))
                found.append(model.fit_square(p))
            except RuntimeError:
                found.append(math.inf)
        totals.append(time.perf_counter() - begin)
    return statistics.median(totals), found


def generic_fit(model, rounds):
    """least_squares from the start a scientist would type, with the model's Jacobian: median time, Fit Square."""
    lower, upper = bounds(model.largest)
    start = [model.largest, 1e4, 1e-3, 0.0, 0.0]
    times = []
    for _ in range(rounds):
        begin = time.perf_counter()
        fit = least_squares(lambda p: model.predict(p) - model.y, start, jac=model.jacobian, bounds=(lower, upper),
                            x_scale="jac")
        times.append(time.perf_counter() - begin)
    tight = least_squares(lambda p: model.predict(p) - model.y, fit.x, jac=model.jacobian, bounds=(lower, upper),
                          x_scale="jac", ftol=1e-15, xtol=1e-15, gtol=1e-15)
    return statistics.median(times), 2 * fit.cost, model.fit_square(tight.x)


def excess_line(fit_squares, minimum, tolerance):
    excess = [(f - minimum) / minimum for f in fit_squares]
    reached = sum(e <= tolerance for e in excess)
    return f"{reached} of {len(excess)} fits within {tolerance:g} of the minimum (worst {max(excess):+.1e})", \
        reached == len(excess)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("tessel_fit")
    parser.add_argument("--sets", type=int, default=3, help="synthetic sets (default 3)")
    parser.add_argument("--rounds", type=int, default=3, help="repeats of every timing (default 3)")
    parser.add_argument("--points", type=int, default=1_000_000, help="points of the long curve")
    args = parser.parse_args()
    passed = True

    with tempfile.TemporaryDirectory(prefix="defaults_reference_") as folder:
        for index in range(args.sets):
            model, options, constants = synthetic_set(index, folder)
            print(f"Synthetic \"Kon et Koff\" set {index + 1}: {model.points} points, {constants}")
            scipy_total, scipy_found = random_starts(model, args.rounds)
            tessel_median, tessel_found = tessel_seeds(args.tessel_fit, options, args.rounds)
            minimum = min(min(scipy_found), min(tessel_found))
            line, ok = excess_line(tessel_found, minimum, 1e-6)
            print(f"  SciPy curve_fit, 10 random starts: {scipy_total * 1e3:.0f} ms in all, "
                  f"{sum(f <= minimum * (1 + 1e-6) for f in scipy_found)} of 10 at the minimum")
            print(f"  tessel-fit --type, whole process: {tessel_median * 1e3:.1f} ms median; {line}")
            ratio = tessel_median / scipy_total
            print(f"  ratio tessel-fit / SciPy's ten starts: {ratio:.3f} (target at most 0.5)")
            passed = passed and ok and ratio <= 0.5

        model, options = t200_set(10)
        print(f"T200 \"Kon et Koff\", 8 cycles, read step 10: {model.points} points")
        scipy_seconds, scipy_square, minimum = generic_fit(model, max(args.rounds, 5))
        tessel_median, tessel_found = tessel_seeds(args.tessel_fit, options + ["--step", "10"], args.rounds)
        minimum = min(minimum, min(tessel_found))
        line, ok = excess_line(tessel_found, minimum, 1e-9)
        print(f"  SciPy least_squares from a generic start: {scipy_seconds * 1e3:.1f} ms median, Fit Square "
              f"{scipy_square:.12f}")
        print(f"  tessel-fit --type, whole process: {tessel_median * 1e3:.1f} ms median; {line}")
        ratio = tessel_median / scipy_seconds
        print(f"  ratio tessel-fit / one SciPy fit: {ratio:.2f} (target at most 1)")
        passed = passed and ok and ratio <= 1.0

        # One association curve at 1 kHz: Kon 2e5 /M/s, Koff 1e-3 /s, 100 nM, Rmax 100 RU, noise 0.3 RU.
        path = os.path.join(folder, "long_association.txt")
        rng = random.Random(5)
        kobs, req = 2e5 * 1e-7 + 1e-3, 100 * 1e-7 / (1e-3 / 2e5 + 1e-7)
        with open(path, "w") as out:
            out.writelines(f"{k / 1000}\t{req * (1 - math.exp(-kobs * k / 1000)) + rng.gauss(0, 0.3)!r}\n"
                           for k in range(args.points))
        walls = []
        for _ in range(args.rounds):
            arguments = [args.tessel_fit, "--type", "Kon", "--data", path, "--conc", "1e-7", "--seed", "1", "--quiet"]
            begin = time.perf_counter()
            out = subprocess.run(arguments, check=True, capture_output=True, text=True,
                                 env=dict(os.environ, LC_ALL="C"))
            walls.append(time.perf_counter() - begin)
        row = [cell.strip() for cell in out.stdout.splitlines()[1].split(" | ")]
        print(f"\"Kon\", one curve of {args.points} points: {statistics.median(walls):.2f} s whole process median "
              f"(target under 60 s), Kon {float(row[3]):.6g}, Koff {float(row[4]):.6g}, Fit Square {float(row[-2]):.6g}")
        passed = passed and statistics.median(walls) < 60

    print("every target reached" if passed else "a target was missed")
    return 0 if passed else 1


if __name__ == "__main__":
    sys.exit(main())
