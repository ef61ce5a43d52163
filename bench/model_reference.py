#!/usr/bin/python3
"""The "1:1" model with its terms on the measured T200 titration (tests/fixtures/t200, eight cycles,
every point), fitted by tessel-fit --model and, written here independently with NumPy, by SciPy's
least_squares (TRF, analytic Jacobian): the reference minimum is the best of 20 random starts, the
reference time that of one local fit from a generic start (Kon 1e4, Koff 1e-3, Rmax the largest response,
the other levels 0). For each variant: every seed's SSR against the minimum (relative) and the medians of
the whole-process wall times, with their ratio.

SciPy is a reference only, never used by the program or its tests (bench/README.md says how to get it).
With --before OTHER_TESSEL_FIT, the other build is timed in the same run, seed by seed in turn with
this one, and the ratio of the two is printed beside. With --model "heterogeneous ligand", the same for
two independent 1:1 sites with their default terms; with --model "two state", "bivalent analyte" or
"mass transport", the model's rate equations integrated by solve_ivp (LSODA, 1e-10) and differenced for
the Jacobian, the reference minimum the best of the random starts and of one from tessel-fit's own
constants (its SSR integrated again to 1e-13), the reference time one local fit from a generic start.
Usage: bench/model_reference.py TESSEL_FIT [--seeds N] [--starts N] [--json FILE] [--before OTHER] [--model NAME]
"""

import argparse
import json
import math
import os
import statistics
import subprocess
import sys
import time

import numpy as np
from scipy.integrate import solve_ivp
from scipy.optimize import least_squares

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from binding_models_reference import rates  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "..", "tests", "fixtures", "t200")
SHEET = os.path.join(FIXTURES, "cycles.tsv")

VARIANTS = {
    "global Rmax": [],
    "local Rmax": ["--rmax", "local"],
    "local Rmax + bulk": ["--rmax", "local", "--bulk", "local"],
    "free start": ["--start", "free"],
    "free start + local Rmax": ["--start", "free", "--rmax", "local"],
}


def round_away(value):
    """Two significant digits, away from zero."""
    if value == 0:
        return 0.0
    magnitude = 10.0 ** (math.floor(math.log10(abs(value))) - 1)
    scaled = abs(value) / magnitude
    digits = round(scaled) if abs(scaled - round(scaled)) < 1e-9 else math.ceil(scaled)
    return math.copysign(digits * magnitude, value)


def read_cycles():
    """Each cycle: concentration, injection start and end, times, responses, association flags."""
    cycles = []
    with open(SHEET) as table:
        header = next(table).rstrip("\n").split("\t")
        col = {name: k for k, name in enumerate(header)}
        for line in table:
            cells = line.rstrip("\n").split("\t")
            if len(cells) < len(header):
                continue
            conc = float(cells[col["conc_mol_per_l"]])
            a = np.loadtxt(os.path.join(FIXTURES, cells[col["assoc_file"]]))
            d = np.loadtxt(os.path.join(FIXTURES, cells[col["dissoc_file"]]))
            t0 = float(cells[col["dissoc_t0_in_export_s"]])
            t = np.concatenate([a[:, 0], d[:, 0] + t0])
            y = np.concatenate([a[:, 1], d[:, 1]])
            from_assoc = np.concatenate([np.ones(len(a), bool), np.zeros(len(d), bool)])
            cycles.append(dict(c=conc, on=0.0, off=t0, t=t, y=y, from_assoc=from_assoc))
    return cycles


class Model:
    """The 1:1 model: association Rmax ka C/k (1 - e^{-k(t-on)}) + S e^{-k(t-on)} (+ RI), dissociation
    R0 e^{-kd (t-off)} with R0 the association's level at off (continuity) or fitted (free start)."""

    logs = 2  # the leading parameters that are logs of rate constants

    def __init__(self, cycles, rmax_local, bulk, free_start):
        self.cycles = cycles
        self.n = len(cycles)
        self.rmax_local = rmax_local
        self.bulk = bulk
        self.free_start = free_start
        self.names = ["Kon", "Koff"]
        self.names += [f"Rmax_{i + 1}" for i in range(self.n)] if rmax_local else ["Rmax"]
        if free_start:
            self.names += [f"R0_{i + 1}" for i in range(self.n)]
        if bulk:
            self.names += [f"RI_{i + 1}" for i in range(self.n)]
        self.y = np.concatenate([cy["y"] for cy in cycles])
        largest = float(np.max(np.abs(self.y)))
        level = round_away(10 * largest)
        self.largest = largest
        lower = [math.log(1e2), math.log(1e-6)]
        upper = [math.log(1e8), math.log(1.0)]
        for name in self.names[2:]:
            lower.append(0.0 if name.startswith("Rmax") else -level)
            upper.append(level)
        self.lower = np.array(lower)
        self.upper = np.array(upper)

    def index(self, prefix, i):
        if prefix == "Rmax" and not self.rmax_local:
            return self.names.index("Rmax")
        return self.names.index(f"{prefix}_{i + 1}")

    def evaluate(self, p):
        ka, kd = math.exp(p[0]), math.exp(p[1])
        f_parts, j_parts = [], []
        for i, cy in enumerate(self.cycles):
            t, c, on, off = cy["t"], cy["c"], cy["on"], cy["off"]
            jac = np.zeros((len(t), len(p)))
            k = ka * c + kd
            frac = ka * c / k
            frac_ka, frac_kd = c * kd / k ** 2, -ka * c / k ** 2
            rmax = p[self.index("Rmax", i)]
            assoc = cy["from_assoc"] & (t >= on) & (t <= off)
            dissoc = ~cy["from_assoc"] | (t > off)
            f = np.zeros(len(t))
            s = t[assoc] - on
            e = np.exp(-k * s)
            rise = -np.expm1(-k * s)
            f[assoc] = rmax * frac * rise
            # Derivatives by ka and kd, then times ka or kd for the log parameters.
            jac[assoc, 0] = rmax * (frac_ka * rise + frac * s * c * e) * ka
            jac[assoc, 1] = rmax * (frac_kd * rise + frac * s * e) * kd
            jac[assoc, self.index("Rmax", i)] = frac * rise
            if self.bulk:
                f[assoc] += p[self.index("RI", i)]
                jac[assoc, self.index("RI", i)] = 1.0
            te = off - on
            e_end = math.exp(-k * te)
            a_end = frac * -math.expm1(-k * te)
            u = t[dissoc] - off
            ed = np.exp(-kd * u)
            if self.free_start:
                r0 = p[self.index("R0", i)]
                f[dissoc] = r0 * ed
                jac[dissoc, self.index("R0", i)] = ed
                jac[dissoc, 1] = -u * r0 * ed * kd
            else:
                r0 = rmax * a_end
                r0_ka = rmax * (frac_ka * -math.expm1(-k * te) + frac * te * c * e_end)
                r0_kd = rmax * (frac_kd * -math.expm1(-k * te) + frac * te * e_end)
                f[dissoc] = r0 * ed
                jac[dissoc, 0] = r0_ka * ed * ka
                jac[dissoc, 1] = (r0_kd * ed - u * r0 * ed) * kd
                jac[dissoc, self.index("Rmax", i)] = a_end * ed
            f_parts.append(f)
            j_parts.append(jac)
        return np.concatenate(f_parts), np.vstack(j_parts)

    def residuals(self, p):
        return self.evaluate(p)[0] - self.y

    def jacobian(self, p):
        return self.evaluate(p)[1]

    def generic_start(self):
        p = np.zeros(len(self.names))
        p[0], p[1] = math.log(1e4), math.log(1e-3)
        for k, name in enumerate(self.names):
            if name.startswith("Rmax"):
                p[k] = self.largest
        return p

    def fit(self, start):
        result = least_squares(self.residuals, start, jac=self.jacobian, bounds=(self.lower, self.upper),
                               method="trf", x_scale="jac", xtol=1e-15, ftol=1e-15, gtol=1e-15, max_nfev=2000)
        return 2.0 * result.cost, result.x


def one_site(cy, ka, kd, rmax):
    """One 1:1 site with continuity on a cycle: its response and the derivatives by log ka, log kd, Rmax."""
    t, c, on, off = cy["t"], cy["c"], cy["on"], cy["off"]
    k = ka * c + kd
    frac = ka * c / k
    frac_ka, frac_kd = c * kd / k ** 2, -ka * c / k ** 2
    assoc = cy["from_assoc"] & (t >= on) & (t <= off)
    dissoc = ~cy["from_assoc"] | (t > off)
    f, by_ka, by_kd, by_rmax = (np.zeros(len(t)) for _ in range(4))
    s = t[assoc] - on
    e = np.exp(-k * s)
    rise = -np.expm1(-k * s)
    f[assoc] = rmax * frac * rise
    by_ka[assoc] = rmax * (frac_ka * rise + frac * s * c * e) * ka
    by_kd[assoc] = rmax * (frac_kd * rise + frac * s * e) * kd
    by_rmax[assoc] = frac * rise
    te = off - on
    e_end = math.exp(-k * te)
    rise_end = -math.expm1(-k * te)
    u = t[dissoc] - off
    ed = np.exp(-kd * u)
    r0 = rmax * frac * rise_end
    f[dissoc] = r0 * ed
    by_ka[dissoc] = rmax * (frac_ka * rise_end + frac * te * c * e_end) * ed * ka
    by_kd[dissoc] = (rmax * (frac_kd * rise_end + frac * te * e_end) * ed - u * r0 * ed) * kd
    by_rmax[dissoc] = frac * rise_end * ed
    return f, by_ka, by_kd, by_rmax


class Two_sites(Model):
    """The heterogeneous ligand with its default terms: two independent 1:1 sites, R = R1 + R2."""

    logs = 4

    def __init__(self, cycles):
        self.cycles = cycles
        self.names = ["Kon1", "Koff1", "Kon2", "Koff2", "Rmax1", "Rmax2"]
        self.y = np.concatenate([cy["y"] for cy in cycles])
        self.largest = float(np.max(np.abs(self.y)))
        level = round_away(10 * self.largest)
        kon, koff = (math.log(1e2), math.log(1e8)), (math.log(1e-6), 0.0)
        self.lower = np.array([kon[0], koff[0], kon[0], koff[0], 0.0, 0.0])
        self.upper = np.array([kon[1], koff[1], kon[1], koff[1], level, level])

    def evaluate(self, p):
        f_parts, j_parts = [], []
        for cy in self.cycles:
            f = np.zeros(len(cy["t"]))
            jac = np.zeros((len(cy["t"]), len(p)))
            for site in range(2):
                g, by_ka, by_kd, by_rmax = one_site(cy, math.exp(p[2 * site]), math.exp(p[2 * site + 1]), p[4 + site])
                f += g
                jac[:, 2 * site], jac[:, 2 * site + 1], jac[:, 4 + site] = by_ka, by_kd, by_rmax
            f_parts.append(f)
            j_parts.append(jac)
        return np.concatenate(f_parts), np.vstack(j_parts)

    def generic_start(self):
        return np.array([math.log(1e4), math.log(1e-3), math.log(1e4), math.log(1e-2), self.largest / 2,
                         self.largest / 2])


class Integrated(Model):
    """"two state", "bivalent analyte" and "mass transport" with their default terms: the rate equations
    (bench/binding_models_reference.py states them as the README does) integrated by solve_ivp (LSODA,
    1e-10), from zero at the injection start with the cycle's concentration, then from the injection
    end's state without; the Jacobian by differences."""

    NAMES = {"two state": ["Kon1", "Koff1", "Kf", "Kb", "Rmax"],
             "bivalent analyte": ["Kon1", "Koff1", "Kon2", "Koff2", "Rmax"],
             "mass transport": ["Kon", "Koff", "ktr", "Rmax"]}
    # tessel-fit's default bounds of the rate constants (--print-directive).
    BOUNDS = {"Kon": (1e2, 1e8), "Kon1": (1e2, 1e8), "Koff": (1e-6, 1.0), "Koff1": (1e-6, 1.0), "Koff2": (1e-6, 1.0),
              "Kf": (1e-6, 1.0), "Kb": (1e-6, 1.0), "Kon2": (1e-7, 1e-2), "ktr": (1e6, 1e12)}
    GENERIC = {"Kon": 1e4, "Kon1": 1e4, "Koff": 1e-3, "Koff1": 1e-3, "Kf": 1e-3, "Kb": 1e-3, "Kon2": 1e-4,
               "Koff2": 1e-2, "ktr": 1e8}

    def __init__(self, cycles, name):
        self.cycles = cycles
        self.name = name
        self.names = self.NAMES[name]
        self.logs = len(self.names) - 1
        self.y = np.concatenate([cy["y"] for cy in cycles])
        self.largest = float(np.max(np.abs(self.y)))
        bounds = [self.BOUNDS[n] for n in self.names[:-1]]
        self.lower = np.array([math.log(lo) for lo, _ in bounds] + [0.0])
        self.upper = np.array([math.log(hi) for _, hi in bounds] + [round_away(10 * self.largest)])

    def evaluate(self, p, method="LSODA", tolerance=1e-10):
        values = [math.exp(v) for v in p[:-1]] + [p[-1]]
        parts = []
        for cy in self.cycles:
            t, off = cy["t"], cy["off"]
            assoc = cy["from_assoc"] & (t <= off)
            tol = dict(method=method, rtol=tolerance, atol=tolerance * max(values[-1], 1.0))
            a = solve_ivp(rates(self.name, values, cy["c"]), (cy["on"], off), [0.0, 0.0], t_eval=t[assoc],
                          dense_output=True, **tol)
            d = solve_ivp(rates(self.name, values, 0.0), (off, t[-1]), a.sol(off), t_eval=t[~assoc], **tol)
            parts.append(np.concatenate([a.y[0] + a.y[1], d.y[0] + d.y[1]]))
        return np.concatenate(parts)

    def residuals(self, p):
        return self.evaluate(p) - self.y

    def accurate_ssr(self, p):
        """The sum of squares integrated to 1e-13 (DOP853): LSODA's 1e-10 moves the SSR of the T200 sheet
        by a few parts in 1e8, more than the seeds are compared to."""
        return float(np.sum((self.evaluate(p, "DOP853", 1e-13) - self.y) ** 2))

    def generic_start(self):
        return np.array([math.log(self.GENERIC[n]) for n in self.names[:-1]] + [self.largest])

    def fit(self, start):
        result = least_squares(self.residuals, np.clip(start, self.lower, self.upper), bounds=(self.lower, self.upper),
                               method="trf", x_scale="jac", xtol=1e-12, ftol=1e-12, gtol=1e-12, max_nfev=300)
        return 2.0 * result.cost, result.x


def reference(model, starts, rng, known=None):
    """The lowest of local fits from random rate constants (and from known values, when given)."""
    best = None
    candidates = [known] if known is not None else []
    for _ in range(starts):
        p = model.generic_start()
        # Random rate constants, each within its bounds.
        for k in range(model.logs):
            p[k] = rng.uniform(model.lower[k], model.upper[k])
        candidates.append(p)
    for p in candidates:
        ssr, x = model.fit(p)
        if best is None or ssr < best[0]:
            best = (ssr, x)
    return best


def tessel_fit(binary, options, seed, model="1:1"):
    """The whole process of one fit, its table read back (fifteen digits are enough for 1e-9)."""
    command = [binary, "--quiet", "--model", model, "--sources", SHEET, "--seed", str(seed)] + options
    start = time.perf_counter()
    done = subprocess.run(command, check=True, capture_output=True, text=True, env=dict(os.environ, LC_ALL="C.UTF-8"))
    elapsed = time.perf_counter() - start
    header, row = done.stdout.splitlines()[:2]
    values = dict(zip([c.strip() for c in header.split("|")], [c.strip() for c in row.split("|")]))
    return elapsed, float(values["Fit Square"]), values


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("tessel_fit")
    parser.add_argument("--seeds", type=int, default=10)
    parser.add_argument("--starts", type=int, default=20)
    parser.add_argument("--json", help="write the reference minima and constants to this file")
    parser.add_argument("--before", help="another tessel-fit, timed in turn with this one")
    parser.add_argument("--model", default="1:1", choices=["1:1", "heterogeneous ligand"] + list(Integrated.NAMES),
                        help="the 1:1 variants, or another model with its default terms")
    args = parser.parse_args()
    cycles = read_cycles()
    rng = np.random.default_rng(1)
    pinned = {}
    print("variant | reference SSR | seeds within 1e-9 | worst rel. excess | tessel-fit ms | SciPy local ms | ratio"
          + (" | before ms | before ratio | after / before" if args.before else ""))
    variants = VARIANTS if args.model == "1:1" else {args.model: []}
    for name, options in variants.items():
        known = None
        if args.model == "1:1":
            model = Model(cycles, "--rmax" in options, "--bulk" in options, "--start" in options)
        elif args.model == "heterogeneous ligand":
            model = Two_sites(cycles)
        else:
            # An integrated local fit takes minutes here: besides the random starts, one from the
            # constants tessel-fit reports (rounded to its table's digits), so that SciPy's own search
            # tells whether a lower point lies beside them.
            model = Integrated(cycles, args.model)
            values = tessel_fit(args.tessel_fit, options, 1, args.model)[2]
            known = np.array([math.log(float(values[n])) for n in model.names[:-1]] + [float(values[model.names[-1]])])
        ssr_ref, x_ref = reference(model, args.starts, rng, known)
        if isinstance(model, Integrated):
            ssr_ref = model.accurate_ssr(x_ref)
        times_ref = []
        for _ in range(1 if isinstance(model, Integrated) else 3):
            start = time.perf_counter()
            model.fit(model.generic_start())
            times_ref.append(time.perf_counter() - start)
        times, before, excess = [], [], []
        for seed in range(1, args.seeds + 1):
            if args.before:
                before.append(tessel_fit(args.before, options, seed, args.model)[0])
            elapsed, ssr, values = tessel_fit(args.tessel_fit, options, seed, args.model)
            times.append(elapsed)
            excess.append((ssr - ssr_ref) / ssr_ref)
        within = sum(1 for e in excess if e <= 1e-9)
        t_fit, t_ref = statistics.median(times), statistics.median(times_ref)
        line = (f"{name} | {ssr_ref:.10g} | {within} of {len(excess)} | {max(excess):.2e} | {1e3 * t_fit:.1f} | "
                f"{1e3 * t_ref:.1f} | {t_fit / t_ref:.3f}")
        if args.before:
            t_before = statistics.median(before)
            line += f" | {1e3 * t_before:.1f} | {t_before / t_ref:.3f} | {t_fit / t_before:.3f}"
        print(line)
        constants = {n: (math.exp(v) if k < model.logs else v) for k, (n, v) in enumerate(zip(model.names, x_ref))}
        pinned[name] = {"options": options, "SSR": ssr_ref, "constants": constants}
    if args.json:
        with open(args.json, "w") as out:
            json.dump(pinned, out, indent=1)


if __name__ == "__main__":
    sys.exit(main())
