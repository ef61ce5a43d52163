#!/usr/bin/python3
"""A synthetic chip of 384 spots, each a 5-concentration 1:1 titration with about 500 points per curve
(Kon 1e3-1e7 /M/s, Koff 1e-5-1e-1 /s, both log-uniform; Rmax 20-200 RU; Gaussian noise 0.5 RU), fitted
by one tessel-fit --model "1:1" run over the sheet's spot column with a report folder: the wall time of
the whole chip, and every spot's SSR against an independent SciPy least_squares fit of the same spot
(from the constants the spot was made with and from three random starts, the lowest kept).

SciPy is a reference only, never used by the program or its tests (bench/README.md says how to get it).
Usage: bench/chip_bench.py TESSEL_FIT [--spots N] [--rounds N] [--no-reference]
"""

import argparse
import csv
import math
import os
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np
from scipy.optimize import least_squares

ASSOC_STEP, ASSOC_POINTS = 0.5, 500    # 0 to 249.5 s
DISSOC_STEP, DISSOC_POINTS = 1.0, 500  # 0 to 499 s after the injection's end
INJECTION_END = ASSOC_STEP * ASSOC_POINTS


def response(kon, koff, rmax, conc, t_assoc, t_dissoc):
    k = kon * conc + koff
    req = rmax * kon * conc / k
    assoc = req * -np.expm1(-k * t_assoc)
    r0 = req * -math.expm1(-k * INJECTION_END)
    return assoc, r0 * np.exp(-koff * t_dissoc)


def make_chip(folder, spots, rng):
    t_assoc = np.arange(ASSOC_POINTS) * ASSOC_STEP
    t_dissoc = np.arange(DISSOC_POINTS) * DISSOC_STEP
    truth = []
    with open(os.path.join(folder, "chip.tsv"), "w") as sheet:
        sheet.write("spot\tconc_mol_per_l\tassoc_file\tdissoc_file\tdissoc_t0_in_export_s\n")
        for s in range(spots):
            kon = 10 ** rng.uniform(3, 7)
            koff = 10 ** rng.uniform(-5, -1)
            rmax = rng.uniform(20, 200)
            kd = koff / kon
            concs = kd * np.array([1 / 9, 1 / 3, 1, 3, 9])
            # Concentrations an instrument uses: from 10 pM to 10 µM.
            concs = np.clip(concs, 1e-11, 1e-5)
            curves = []
            for c, conc in enumerate(concs):
                ya, yd = response(kon, koff, rmax, conc, t_assoc, t_dissoc)
                ya = ya + rng.normal(0, 0.5, ya.size)
                yd = yd + rng.normal(0, 0.5, yd.size)
                a_name, d_name = f"s{s}_c{c}_a.txt", f"s{s}_c{c}_d.txt"
                np.savetxt(os.path.join(folder, a_name), np.column_stack([t_assoc, ya]), fmt="%.6f\t%.6f")
                np.savetxt(os.path.join(folder, d_name), np.column_stack([t_dissoc, yd]), fmt="%.6f\t%.6f")
                # The files as written, so that the reference fits exactly what tessel-fit reads.
                curves.append((conc, np.loadtxt(os.path.join(folder, a_name)), np.loadtxt(os.path.join(folder, d_name))))
                sheet.write(f"S{s + 1:03d}\t{conc:.17g}\t{a_name}\t{d_name}\t{INJECTION_END:g}\n")
            truth.append(dict(kon=kon, koff=koff, rmax=rmax, curves=curves))
    return truth


def reference_ssr(spot, rng):
    """The lowest SSR of least_squares from the truth and from three random starts."""
    t = [(conc, a[:, 0], a[:, 1], d[:, 0], d[:, 1]) for conc, a, d in spot["curves"]]
    y = np.concatenate([np.concatenate([ya, yd]) for _, _, ya, _, yd in t])

    def residuals(p):
        kon, koff, rmax = math.exp(p[0]), math.exp(p[1]), p[2]
        parts = []
        for conc, ta, _, td, _ in t:
            k = kon * conc + koff
            req = rmax * kon * conc / k
            parts.append(req * -np.expm1(-k * ta))
            parts.append(req * -math.expm1(-k * INJECTION_END) * np.exp(-koff * td))
        return np.concatenate(parts) - y

    best = math.inf
    starts = [[math.log(spot["kon"]), math.log(spot["koff"]), spot["rmax"]]]
    for _ in range(3):
        starts.append([rng.uniform(math.log(1e2), math.log(1e8)), rng.uniform(math.log(1e-6), 0), float(np.max(np.abs(y)))])
    for start in starts:
        result = least_squares(residuals, start, bounds=([math.log(1e2), math.log(1e-6), 0], [math.log(1e8), 0, np.inf]),
                               method="trf", x_scale="jac", xtol=1e-14, ftol=1e-14, gtol=1e-14)
        best = min(best, 2 * result.cost)
    return best


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("tessel_fit")
    parser.add_argument("--spots", type=int, default=384)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--no-reference", action="store_true")
    args = parser.parse_args()
    rng = np.random.default_rng(384)
    with tempfile.TemporaryDirectory() as folder:
        truth = make_chip(folder, args.spots, rng)
        times = []
        for r in range(args.rounds):
            report = os.path.join(folder, f"report{r}")
            start = time.perf_counter()
            subprocess.run([args.tessel_fit, "--quiet", "--model", "1:1", "--sources", os.path.join(folder, "chip.tsv"),
                            "--seed", "1", "--report", report], check=True, stdout=subprocess.DEVNULL,
                           env=dict(os.environ, LC_ALL="C.UTF-8"))
            times.append(time.perf_counter() - start)
        with open(os.path.join(folder, "report0", "fits.csv")) as fits:
            rows = list(csv.DictReader(fits))
        print(f"{args.spots} spots, {len(rows)} fits.csv rows, whole chip: median {statistics.median(times):.2f} s "
              f"of {args.rounds} rounds ({', '.join(f'{t:.2f}' for t in times)})")
        with_errors = sum(1 for row in rows if row["Kon_se"] and row["Koff_se"])
        print(f"rows with errors of Kon and Koff: {with_errors} of {len(rows)}")
        if args.no_reference:
            return 0
        worst, at_minimum = 0.0, 0
        for spot, row in zip(truth, rows):
            ref = reference_ssr(spot, rng)
            excess = (float(row["SSR"]) - ref) / ref
            worst = max(worst, excess)
            at_minimum += excess <= 1e-9
        print(f"spots at the reference minimum (within 1e-9): {at_minimum} of {len(rows)}; worst relative excess {worst:.2e}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
