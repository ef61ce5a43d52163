#!/usr/bin/env python3
"""Writes the bundled example curves and directive files.

Synthetic 1:1 binding (Langmuir) with known constants and a little Gaussian noise, so that a newcomer
can fit something at once and compare the result with the truth recorded in examples/README.md.
Run it again to regenerate exactly the same files (the noise generator is seeded).
"""
import math
import os
import random

KON = 1.0e5      # /M/s
KOFF = 1.0e-3    # /s
KD = KOFF / KON  # M
RMAX = 100.0     # RU
RINI = 0.0       # RU, start of the association
RFINAL = 0.0     # RU, level the dissociation decays to
RKD = 2.0        # RU, offset of the steady-state series
NOISE = 0.25     # RU, standard deviation of the added noise

CONCENTRATIONS = [1e-9, 3e-9, 10e-9, 30e-9, 100e-9]          # M, association / dissociation
KD_SERIES = [0.5e-9 * 2 ** i for i in range(10)]               # M, 0.5 nM to 256 nM
ASSOC_SECONDS = 300
DISSOC_SECONDS = 600

HERE = os.path.dirname(os.path.abspath(__file__))
rng = random.Random(20261220)


def label(c):
    return f"{c * 1e9:g}nM"


def write_curve(path, points):
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        for x, y in points:
            f.write(f"{x:g}\t{y:.4f}\n")


def association(c, t):
    req = RMAX * c / (KD + c)
    kobs = KON * c + KOFF
    return RINI + req * (1.0 - math.exp(-kobs * t))


def main():
    for sub in ("kd", "kinetics", "directives"):
        os.makedirs(os.path.join(HERE, sub), exist_ok=True)

    for c in CONCENTRATIONS:
        assoc = [(t, association(c, t) + rng.gauss(0.0, NOISE)) for t in range(ASSOC_SECONDS + 1)]
        write_curve(os.path.join(HERE, "kinetics", f"assoc_{label(c)}.txt"), assoc)
        r0 = association(c, ASSOC_SECONDS)
        dissoc = [(t, RFINAL + (r0 - RFINAL) * math.exp(-KOFF * t) + rng.gauss(0.0, NOISE))
                  for t in range(DISSOC_SECONDS + 1)]
        write_curve(os.path.join(HERE, "kinetics", f"dissoc_{label(c)}.txt"), dissoc)

    steady = [(c, RMAX * c / (c + KD) + RKD + rng.gauss(0.0, NOISE)) for c in KD_SERIES]
    write_curve(os.path.join(HERE, "kd", "steady_state.txt"), steady)

    settings = "2.5|0.5|1.5|2.5|0.5|1.5|0.9|0.5|0.729|0.9|0.4|20|4|8|20|10|10|0|0|20|1|10|{iter}"
    header = ("Social Max|Min|Ini|Cognitive Max|Min|Ini|Constriction Max|Min|Ini|Inertia Max|Min|"
              "Parti/Swarm Max|Min|Ini|Swarm Max|Ini|Chance mutation|+Score BBestG|explo inertia|"
              "Nb itera no New|% Mutation|% Mutation Genesis|Nb Max Itera|")
    directives = {
        "kd.txt": (0, "Rmax Max|Rmax Min|Kd Max|Kd Min|Rkd Max|Rkd Min|Comment",
                   "500|1|1e-5|1e-11|10|-10|steady state, example series"),
        "kon.txt": (1, "Rmax Max|Rmax Min|Kon Max|Kon Min|Koff Max|Koff Min|Rini Max|Rini Min|Comment",
                    "500|1|1e8|1e2|1|1e-6|5|-5|association, example"),
        "koff.txt": (2, "Koff Max|Koff Min|Rfinal Max|Rfinal Min|Comment",
                     "1|1e-6|50|-50|dissociation, example"),
        "kon_koff.txt": (3, "Rmax Max|Rmax Min|Kon Max|Kon Min|Koff Max|Koff Min|Rini Max|Rini Min|"
                            "Rfinal Max|Rfinal Min|Comment",
                         "500|1|1e8|1e2|1|1e-6|5|-5|50|-50|association and dissociation, example"),
    }
    for name, (type_test, bounds_header, bounds) in directives.items():
        with open(os.path.join(HERE, "directives", name), "w", encoding="utf-8", newline="\n") as f:
            f.write(f"type test | {type_test}\n")
            f.write(header + bounds_header + "\n")
            f.write(settings.format(iter=300) + "|" + bounds + "\n")


if __name__ == "__main__":
    main()
