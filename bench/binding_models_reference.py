#!/usr/bin/python3
"""The models beyond 1:1 ("heterogeneous ligand", "two state", "bivalent analyte", "mass transport"),
each on a synthetic titration made from known constants (5 concentrations three-fold apart, association
150 s and dissociation 300 s at 1 Hz, Gaussian noise 0.5 RU), fitted by tessel-fit --model (whole
process, built-in swarm settings) and, written here independently, by SciPy's least_squares (TRF;
the closed form for the heterogeneous ligand, solve_ivp for the others, Jacobian by differences):
the reference minimum is the best of the fits from the true constants and from random starts, the
reference time that of one local fit from a generic start (timed beside every seed's tessel-fit run, in
turn, both taken as medians). For each model: every
seed's SSR against the minimum (relative), and the medians of the wall times with their ratio. With
--draws N, also N noisy draws of each titration fitted by tessel-fit: how many recover every constant
within 3 standard errors.

SciPy is a reference only, never used by the program or its tests (bench/README.md says how to get it).
Usage: bench/binding_models_reference.py TESSEL_FIT [--seeds N] [--starts N] [--draws N] [--models NAME,...]
"""

import argparse
import math
import os
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np
from scipy.integrate import solve_ivp
from scipy.optimize import least_squares

CONCENTRATIONS = [3e-9, 1e-8, 3e-8, 1e-7, 3e-7]
T_ASSOC = np.arange(0.0, 150.0, 1.0)
T_DISSOC = np.arange(0.0, 300.0, 1.0)
INJECTION_END = 150.0
NOISE = 0.5

# name: (parameters in tessel-fit's order, true values, which are rate constants (log), default bounds)
MODELS = {
    "heterogeneous ligand": (
        ["Kon1", "Koff1", "Kon2", "Koff2", "Rmax1", "Rmax2"],
        [3e5, 2e-2, 5e4, 1e-3, 30.0, 40.0],
        [True, True, True, True, False, False]),
    "two state": (
        ["Kon1", "Koff1", "Kf", "Kb", "Rmax"],
        [2e5, 3e-3, 1e-2, 4e-3, 60.0],
        [True, True, True, True, False]),
    "bivalent analyte": (
        ["Kon1", "Koff1", "Kon2", "Koff2", "Rmax"],
        [1e5, 4e-3, 2e-4, 1e-2, 80.0],
        [True, True, True, True, False]),
    "mass transport": (
        ["Kon", "Koff", "ktr", "Rmax"],
        [5e5, 2e-3, 3e7, 60.0],
        [True, True, True, False]),
}
BOUNDS = {"Kon": (1e2, 1e8), "Kon1": (1e2, 1e8), "Koff": (1e-6, 1.0), "Koff1": (1e-6, 1.0), "Koff2": (1e-6, 1.0),
          "Kf": (1e-6, 1.0), "Kb": (1e-6, 1.0), "ktr": (1e6, 1e12)}
BOUNDS_KON2 = {"heterogeneous ligand": (1e2, 1e8), "bivalent analyte": (1e-7, 1e-1)}


def rates(name, p, conc):
    """The model's rate equations at a concentration, as the README states them."""
    if name == "two state":
        ka, kd, kf, kb, rmax = p
        return lambda t, y: [ka * conc * (rmax - y[0] - y[1]) - kd * y[0] - kf * y[0] + kb * y[1], kf * y[0] - kb * y[1]]
    if name == "bivalent analyte":
        ka1, kd1, ka2, kd2, rmax = p

        def f(t, y):
            free = rmax - y[0] - y[1]
            second = ka2 * y[0] * free - 2.0 * kd2 * y[1]
            return [2.0 * ka1 * conc * free - kd1 * y[0] - second, second]
        return f
    if name == "mass transport":
        ka, kd, ktr, rmax = p
        return lambda t, y: [(ka * conc * (rmax - y[0]) - kd * y[0]) / (1.0 + ka * (rmax - y[0]) / ktr), 0.0]
    raise ValueError(name)


def curves(name, p, tolerance):
    """Every cycle's association then dissociation response at the sample times."""
    out = []
    for conc in CONCENTRATIONS:
        if name == "heterogeneous ligand":
            parts_a, parts_d = np.zeros(T_ASSOC.size), np.zeros(T_DISSOC.size)
            for ka, kd, rmax in ((p[0], p[1], p[4]), (p[2], p[3], p[5])):
                k = ka * conc + kd
                req = rmax * ka * conc / k
                parts_a += req * -np.expm1(-k * T_ASSOC)
                parts_d += req * -math.expm1(-k * INJECTION_END) * np.exp(-kd * T_DISSOC)
            out.append(np.concatenate([parts_a, parts_d]))
            continue
        scale = p[-1]
        a = solve_ivp(rates(name, p, conc), (0.0, INJECTION_END), [0.0, 0.0], method="LSODA", t_eval=T_ASSOC,
                      rtol=tolerance, atol=tolerance * scale, dense_output=True)
        end = a.sol(INJECTION_END)
        d = solve_ivp(rates(name, p, 0.0), (0.0, T_DISSOC[-1]), end, method="LSODA", t_eval=T_DISSOC,
                      rtol=tolerance, atol=tolerance * scale)
        out.append(np.concatenate([a.y[0] + a.y[1], d.y[0] + d.y[1]]))
    return out


def write_titration(folder, name, rng):
    """The noisy titration's files and sheet; returns the responses as written."""
    names, truth, _ = MODELS[name]
    observed = []
    with open(os.path.join(folder, "cycles.tsv"), "w") as sheet:
        sheet.write("conc_mol_per_l\tassoc_file\tdissoc_file\tdissoc_t0_in_export_s\n")
        for c, y in enumerate(curves(name, truth, 1e-12)):
            y = y + rng.normal(0.0, NOISE, y.size)
            a_name, d_name = f"c{c}_a.txt", f"c{c}_d.txt"
            np.savetxt(os.path.join(folder, a_name), np.column_stack([T_ASSOC, y[:T_ASSOC.size]]), fmt="%.6f\t%.9f")
            np.savetxt(os.path.join(folder, d_name), np.column_stack([T_DISSOC, y[T_ASSOC.size:]]), fmt="%.6f\t%.9f")
            a = np.loadtxt(os.path.join(folder, a_name))
            d = np.loadtxt(os.path.join(folder, d_name))
            observed.append(np.concatenate([a[:, 1], d[:, 1]]))
            sheet.write(f"{CONCENTRATIONS[c]:.17g}\t{a_name}\t{d_name}\t{INJECTION_END:g}\n")
    return np.concatenate(observed)


class Fit:
    def __init__(self, name, y):
        self.name = name
        self.y = y
        names, _, log = MODELS[name]
        self.log = log
        largest = float(np.max(np.abs(y)))
        lower, upper = [], []
        for n, is_log in zip(names, log):
            if is_log:
                low, high = BOUNDS_KON2[name] if n == "Kon2" else BOUNDS[n]
                lower.append(math.log(low))
                upper.append(math.log(high))
            else:
                lower.append(0.0)
                upper.append(10.0 * largest)
        self.lower, self.upper = np.array(lower), np.array(upper)
        self.largest = largest

    def values(self, u):
        return [math.exp(v) if is_log else v for v, is_log in zip(u, self.log)]

    def residuals(self, u):
        return np.concatenate(curves(self.name, self.values(u), 1e-10)) - self.y

    def fit(self, start):
        u = np.clip([math.log(v) if is_log else v for v, is_log in zip(start, self.log)], self.lower, self.upper)
        result = least_squares(self.residuals, u, bounds=(self.lower, self.upper), method="trf", x_scale="jac",
                               xtol=1e-12, ftol=1e-12, gtol=1e-12, max_nfev=500)
        return 2.0 * result.cost

    def generic_start(self):
        names = MODELS[self.name][0]
        guess = {"Kon": 1e5, "Kon1": 1e5, "Kon2": 1e5 if self.name == "heterogeneous ligand" else 1e-3,
                 "Koff": 1e-3, "Koff1": 1e-3, "Koff2": 1e-2, "Kf": 1e-3, "Kb": 1e-3, "ktr": 1e8}
        levels = [n for n in names if n.startswith("Rmax")]
        return [guess[n] if n in guess else self.largest / len(levels) for n in names]

    def random_start(self, rng):
        return [math.exp(rng.uniform(lo, hi)) if is_log else rng.uniform(0.2, 2.0) * self.largest
                for lo, hi, is_log in zip(self.lower, self.upper, self.log)]


def tessel_fit(binary, folder, name, seed, table=False):
    command = [binary, "--quiet", "--model", name, "--sources", os.path.join(folder, "cycles.tsv"), "--seed", str(seed)]
    start = time.perf_counter()
    done = subprocess.run(command, check=True, capture_output=True, text=True, env=dict(os.environ, LC_ALL="C.UTF-8"))
    elapsed = time.perf_counter() - start
    header, row = done.stdout.splitlines()[:2]
    values = dict(zip([c.strip() for c in header.split("|")], [c.strip() for c in row.split("|")]))
    return (elapsed, float(values["Fit Square"])) if not table else values


def recovered(name, values):
    """Whether every constant lies within 3 standard errors of the truth (the two sites either way round)."""
    names, truth, _ = MODELS[name]
    fitted = {n: (float(values[n]), float(values[n + " SE"])) for n in names}
    orders = [names]
    if name == "heterogeneous ligand":
        orders.append(["Kon2", "Koff2", "Kon1", "Koff1", "Rmax2", "Rmax1"])
    return any(all(abs(fitted[n][0] - t) < 3.0 * fitted[n][1] for n, t in zip(order, truth)) for order in orders)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("tessel_fit")
    parser.add_argument("--seeds", type=int, default=5)
    parser.add_argument("--starts", type=int, default=4)
    parser.add_argument("--draws", type=int, default=0)
    parser.add_argument("--models", default=",".join(MODELS))
    args = parser.parse_args()
    rng = np.random.default_rng(20)
    print("model | reference SSR | seeds within 1e-7 | worst rel. excess | tessel-fit ms | SciPy local ms | ratio")
    for name in args.models.split(","):
        with tempfile.TemporaryDirectory() as folder:
            y = write_titration(folder, name, rng)
            fit = Fit(name, y)
            # One SciPy local fit timed beside every tessel-fit run, in turn, and both taken as medians:
            # one fit of a few milliseconds varies by half its time on a shared machine, and the load
            # changes in the course of a run.
            def local_fit():
                start = time.perf_counter()
                ssr = fit.fit(fit.generic_start())
                return time.perf_counter() - start, ssr

            times_ref = []
            elapsed, generic = local_fit()
            times_ref.append(elapsed)
            ssr_ref = min([generic, fit.fit(MODELS[name][1])] + [fit.fit(fit.random_start(rng)) for _ in range(args.starts)])
            times, excess = [], []
            for seed in range(1, args.seeds + 1):
                times_ref.append(local_fit()[0])
                elapsed, ssr = tessel_fit(args.tessel_fit, folder, name, seed)
                times.append(elapsed)
                excess.append((ssr - ssr_ref) / ssr_ref)
            t_ref = statistics.median(times_ref)
            within = sum(1 for e in excess if e <= 1e-7)
            t_fit = statistics.median(times)
            print(f"{name} | {ssr_ref:.10g} | {within} of {len(excess)} | {max(excess):.2e} | {1e3 * t_fit:.1f} | "
                  f"{1e3 * t_ref:.1f} | {t_fit / t_ref:.3f}", flush=True)
    for name in args.models.split(",") if args.draws > 0 else []:
        hits = 0
        for _ in range(args.draws):
            with tempfile.TemporaryDirectory() as folder:
                write_titration(folder, name, rng)
                hits += recovered(name, tessel_fit(args.tessel_fit, folder, name, 1, table=True))
        print(f"{name}: every constant within 3 standard errors in {hits} of {args.draws} draws", flush=True)


if __name__ == "__main__":
    sys.exit(main())
