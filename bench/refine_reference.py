#!/usr/bin/python3
"""The measured T200 "Kon et Koff" fit (tests/fixtures/t200, eight cycles, read step 1) three ways:
tessel-fit with its least-squares refinement, tessel-fit --no-refine (the swarm alone), and SciPy's
least_squares from a generic start (Rmax the largest response, Kon 1e4, Koff 1e-3, levels 0).
Prints times, Fit Squares, how far each seed is from the minimum, and the ratios.

SciPy is a reference only, never used by the program or its tests (bench/README.md says how to get it).
Usage: bench/refine_reference.py TESSEL_FIT [--seeds N] [--step S]
"""

import argparse
import os
import statistics
import subprocess
import sys
import time

import numpy as np
from scipy.optimize import least_squares

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "..", "tests", "fixtures", "t200")
LOWER = [1.0, 1e2, 1e-6, -5.0, -50.0]
UPPER = [1000.0, 1e8, 1.0, 5.0, 50.0]


def read_cycles():
    cycles = []
    with open(os.path.join(FIXTURES, "cycles.tsv")) as table:
        next(table)
        for line in table:
            cells = line.split("\t")
            if len(cells) >= 7:
                cycles.append((cells[4], float(cells[3]), cells[6]))
    return cycles


def read_curve(name, step):
    data = np.loadtxt(os.path.join(FIXTURES, name))
    return data[::step, 0].copy(), data[::step, 1].copy()


class Model:
    """The program's "Kon et Koff" model: association per cycle, dissociation anchored on its first response."""

    def __init__(self, step):
        self.blocks = []
        for association, molar, dissociation in read_cycles():
            ta, ya = read_curve(association, step)
            td, yd = read_curve(dissociation, step)
            self.blocks.append((ta, ya, molar, td, yd))
        self.points = sum(len(b[0]) + len(b[3]) for b in self.blocks)
        self.largest = max(max(b[1].max(), b[4].max()) for b in self.blocks)

    def residuals(self, p):
        rmax, kon, koff, rini, rfinal = p
        parts = []
        for ta, ya, c, td, yd in self.blocks:
            req = rmax * c / (koff / kon + c)
            parts.append(rini + req * (1.0 - np.exp(-(kon * c + koff) * ta)) - ya)
            parts.append(np.exp(-koff * td) * (yd[0] - rfinal) + rfinal - yd)
        return np.concatenate(parts)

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


def scipy_fits(model, repeats):
    start = [model.largest, 1e4, 1e-3, 0.0, 0.0]
    results = {}
    for name, options in (("default tolerances", {}), ("tolerances 1e-15", {"ftol": 1e-15, "xtol": 1e-15, "gtol": 1e-15})):
        times = []
        for _ in range(repeats):
            begin = time.perf_counter()
            fit = least_squares(model.residuals, start, jac=model.jacobian, bounds=(LOWER, UPPER), x_scale="jac",
                                **options)
            times.append(time.perf_counter() - begin)
        results[name] = (statistics.median(times), 2.0 * fit.cost, fit.x, fit.nfev)
    return results


def tessel_fits(program, step, seeds, refine):
    arguments = [program]
    for association, molar, dissociation in read_cycles():
        arguments += ["--data", os.path.join(FIXTURES, association) + "," + os.path.join(FIXTURES, dissociation),
                      "--conc", repr(molar)]
    arguments += ["--step", str(step), "--seed", "1", "--repeat", str(seeds), "--jobs", "1", "--quiet"]
    if not refine:
        arguments.append("--no-refine")
    arguments.append(os.path.join(FIXTURES, "kon_koff.txt"))
    begin = time.perf_counter()
    out = subprocess.run(arguments, check=True, capture_output=True, text=True, env=dict(os.environ, LC_ALL="C")).stdout
    wall = time.perf_counter() - begin
    fits = []
    for line in out.splitlines()[1:]:
        cells = [cell.strip() for cell in line.split(" | ")]
        fits.append((float(cells[-2]), float(cells[-1]), [float(v) for v in cells[2:7]]))
    return wall, fits


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("tessel_fit")
    parser.add_argument("--seeds", type=int, default=10)
    parser.add_argument("--step", type=int, default=1)
    parser.add_argument("--scipy-repeats", type=int, default=5)
    args = parser.parse_args()

    model = Model(args.step)
    print(f"T200 Kon et Koff, 8 cycles, read step {args.step}: {model.points} points")
    reference = scipy_fits(model, args.scipy_repeats)
    for name, (seconds, fit_square, x, nfev) in reference.items():
        print(f"SciPy least_squares ({name}): {seconds * 1e3:.1f} ms median, Fit Square {fit_square:.12f}, "
              f"{nfev} evaluations, x = {', '.join(f'{v:.9g}' for v in x)}")
    minimum = min(r[1] for r in reference.values())
    scipy_seconds = reference["default tolerances"][0]

    for refine in (True, False):
        wall, fits = tessel_fits(args.tessel_fit, args.step, args.seeds, refine)
        label = "tessel-fit" if refine else "tessel-fit --no-refine"
        durations = [f[1] for f in fits]
        excess = [(f[0] - minimum) / minimum for f in fits]
        reached = sum(1 for e in excess if e <= 1e-9)
        median = statistics.median(durations)
        print(f"{label}: {len(fits)} seeds, {wall:.2f} s whole run, {median:.3f} s median per fit "
              f"({median / scipy_seconds:.1f} x SciPy's), Fit Square median {statistics.median(f[0] for f in fits):.12f}")
        print(f"  relative to the least-squares minimum: worst {max(excess):+.2e}, best {min(excess):+.2e}, "
              f"{reached} of {len(fits)} seeds within 1e-9")
        if refine:
            refined_median = median
        else:
            print(f"  per fit, --no-refine / refined: {median / refined_median:.1f}")


if __name__ == "__main__":
    sys.exit(main())
