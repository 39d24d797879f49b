#!/usr/bin/env python3
"""Recomputes the expected files of the lockstep_p3_budget run without the programs.

A second, independent route to the expected solution file of the run in
LockstepRun.SmallBudgetRunMatchesRecomputedFiles: the C library's
additive generator, the whole-swarm algorithm of lockstep_pso and the solution
file formats, written out again in Python from the documented rules.

    python3 recompute_lockstep_p3_budget.py

writes lockstep_p3_budget.solution, .stdout (the console) and
.pso_init_positions (the start positions of the last repeat) next to it.

The generator is checked against the C library's own rand() through ctypes
before it is used (on glibc), so the only shared assumption with the
programs is the documented algorithm.
"""
import ctypes
import ctypes.util
import math
import struct

BASE = __file__.replace("recompute_lockstep_p3_budget.py", "lockstep_p3_budget")
SCRIPT_PATH = BASE + ".script2"

# --- the C library generator (glibc random(), TYPE_3) ---------------------


class Generator:
    def __init__(self, seed):
        seed = seed & 0xFFFFFFFF
        if seed == 0:
            seed = 1
        r = [0] * 344
        r[0] = seed
        for i in range(1, 31):
            word = (16807 * r[i - 1]) % 2147483647
            r[i] = word
        for i in range(31, 34):
            r[i] = r[i - 31]
        for i in range(34, 344):
            r[i] = (r[i - 31] + r[i - 3]) & 0xFFFFFFFF
        self.r = r

    def rand(self):
        r = self.r
        value = (r[-31] + r[-3]) & 0xFFFFFFFF
        r.append(value)
        if len(r) > 4096:
            del r[:-64]
        return value >> 1


def check_generator_against_libc(seed, draws=2000):
    path = ctypes.util.find_library("c")
    if path is None:
        return
    libc = ctypes.CDLL(path)
    libc.srand(ctypes.c_uint(seed))
    g = Generator(seed)
    for _ in range(draws):
        assert g.rand() == libc.rand(), "generator differs from the C library"


def to_float(x):
    return struct.unpack("f", struct.pack("f", x))[0]


# --- problem 3, Goldstein-Price, as written: squares as x * x -------------


def goldstein_price(x1, x2):
    t = x1 + x2 + 1
    a = 1 + (t * t) * (19 - 14 * x1 + 3 * (x1 * x1) - 14 * x2 + (6 * x1) * x2 + 3 * (x2 * x2))
    s = 2 * x1 - 3 * x2
    b = 30 + (s * s) * (18 - 32 * x1 + 12 * (x1 * x1) + 48 * x2 - (36 * x1) * x2 + 27 * (x2 * x2))
    return a * b


# --- the script of the run -------------------------------------------------


def read_script(path):
    entries = {}
    with open(path) as f:
        for line in f:
            if line.strip():
                key, value = line.rstrip("\n").split("=", 1)
                entries[key.strip()] = value.strip()
    return entries


def main():
    script = read_script(SCRIPT_PATH)
    assert script["first_problem"] == "3" and script["last_problem"] == "3"
    assert script["modification"] == "1" and script["bounds_method"] == "1"
    assert script["stopping_method"] == "4" and script["limit_max_velocity"] == "1"
    assert script["use_craziness"] == "0"
    seed = int(script["random_seed"])
    repeats = int(script["problem_repeats"])
    n = int(script["amount_of_particles"])
    budget = int(script["max_function_evaluations"])
    fraction = float(script["velocity_fraction"])
    w0 = float(script["initial_inertia"])
    w1 = float(script["final_inertia"])
    change_end = int(script["inertia_change_end"])
    c1 = float(script["personal_scaler"])
    c2 = float(script["group_scaler"])
    allowance = float(script["allowable_infeasability"])
    assert allowance > 0  # built-in problems report infeasibility 0: all feasible

    check_generator_against_libc(seed)
    gen = Generator(seed)

    # Catalogue entry of problem 3.
    dims, lower, upper, optimum, band = 2, [-2.0, -2.0], [2.0, 2.0], 3.0, 0.001

    console = ["\ntolerance_method = 1.\n", "\nRandom seed = %i\n" % seed]
    console.append("\ntolerance method = 1" * 2)
    console.append("\ntolerance = %f" % band)
    out = []
    out.append("\n\n\nProblem number      \t  = %i" % 3)
    out.append("\nAmount of problem repeats = %i" % repeats)
    out.append("\nvelocity stopping method")
    out.append("\nNo bounds method")
    out.append("\nLinear inertia reduction method")

    records = []
    best_value, best_pos = 0.0, [0.0] * dims
    for repeat in range(repeats):
        evals = 0
        span = [upper[d] - lower[d] for d in range(dims)]
        pos = [[to_float(gen.rand() / 2147483648.0) * span[d] + lower[d] for d in range(dims)] for _ in range(n)]
        vr = [span[d] * fraction for d in range(dims)]
        vel = [[to_float(gen.rand() / 2147483648.0) * vr[d] - 0.5 * vr[d] for d in range(dims)] for _ in range(n)]
        inertia = [w0] * n
        value = []
        for i in range(n):
            value.append(goldstein_price(*pos[i]))
            evals += 1
        pbest = list(value)
        ppos = [list(p) for p in pos]
        for i in range(n):  # every particle is feasible: the last one wins outright
            best_value, best_pos = pbest[i], list(ppos[i])
        for i in range(n):
            if best_value > pbest[i]:
                best_value, best_pos = pbest[i], list(ppos[i])
        dump = "".join("".join("%+12.12e " % x for x in p) + "\n" for p in pos)
        max_v = list(vr)
        while True:
            for i in range(n):
                for d in range(dims):
                    r1 = gen.rand() / 2147483647.0
                    r2 = gen.rand() / 2147483647.0
                    v = vel[i][d]
                    p = (ppos[i][d] - pos[i][d]) * r1
                    g = (best_pos[d] - pos[i][d]) * r2
                    nv = (inertia[i] * v + c1 * p) + c2 * g
                    if nv > max_v[d]:
                        nv = max_v[d]
                    if -max_v[d] > nv:
                        nv = -max_v[d]
                    vel[i][d] = nv
            for i in range(n):
                for d in range(dims):
                    pos[i][d] = pos[i][d] + vel[i][d]
            for i in range(n):
                value[i] = goldstein_price(*pos[i])
                evals += 1
            for i in range(n):
                if value[i] < pbest[i]:
                    pbest[i], ppos[i] = value[i], list(pos[i])
                if value[i] < best_value:
                    best_value, best_pos = value[i], list(pos[i])
            dw = w0 - w1
            for i in range(n):
                inertia[i] = dw * ((change_end - evals) / change_end) + w1 if evals < change_end else w1
            if evals >= budget:
                break
        converged = best_value <= optimum + band
        records.append((evals, best_value, list(best_pos), converged))
        out.append("\n\nProblem iteration      \t       = %i" % (repeat + 1))
        out.append("\nAmount of function evaluations = %i" % evals)
        out.append("\nConverged point coordinates")
        for d in range(dims):
            out.append("\nSolution x[%i] coordinate = %f" % (d, best_pos[d]))
        out.append("\nSwarm best value = %12e" % best_value)
        out.append("\nNormalized infeasability  = %12e\n" % 0.0)

    conv = [r for r in records if r[3]]
    if not conv:
        out.append("\nSolution not found")
        out.append("\nWall clock time                          = %i" % 0)
    else:
        avg = sum(r[1] for r in conv) / len(conv)
        avg_evals = float(sum(r[0] for r in conv) / len(conv))
        sq = 0.0
        for r in conv:
            sq += (r[1] - avg) * (r[1] - avg)
        # 0 / 0 with one converged repeat: the C library prints that NaN as -nan.
        for k, r in enumerate(records):
            verdict = "converged,       " if r[3] else "did not converge,"
            console.append("\nRun %3i %s fitness value = %f, evaluations = %i" % (k + 1, verdict, r[1], r[0]))
        console.append("\nAverage converged fitness value = %f" % avg)
        console.append("\nConvergence ratio             = %6i/%2i" % (len(conv), repeats))
        console.append("\nAverage function evaluations  = %9.0f" % avg_evals)
        std = math.sqrt(sq / (len(conv) - 1)) if len(conv) > 1 else None
        best_number, best = 0, conv[-1][1]
        for k, r in enumerate(records):
            if r[3] and r[1] <= best:
                best_number, best, best_rec = k + 1, r[1], r
        out.append("\n" + "*" * 68)
        out.append("\nProblem number                = %3i" % 3)
        out.append("\nRandom seed                   = %3i" % seed)
        out.append("\nAverage converged value       = %+10.10f" % avg)
        out.append("\nStandard Deviation            = " + ("%+10.10f" % std if std is not None else "%10s" % "-nan"))
        out.append("\nAverage function evaluations  = %8.0f" % avg_evals)
        out.append("\nConvergence ratio             = %5i/%2i" % (len(conv), repeats))
        out.append("\nBest results")
        out.append("\nBest result found             = %+10.10f" % best)
        for d in range(dims):
            out.append("\nx[%i]                          = %+3.5f" % (d + 1, best_rec[2][d]))
        out.append("\nBest function evaluations     = %8i" % best_rec[0])
        out.append("\nBest normalized infeasability = %8f" % 0.0)
        out.append("\nWall clock time                          = %i" % 0)
        out.append("\n" + "*" * 68)
        out.append("\nBest result number            = % i" % best_number)

    out.append("\n\n--------------- Start script file --------------\n")
    with open(SCRIPT_PATH) as f:
        out.append(f.read())
    out.append("\n\n---------------- End script file ---------------\n")
    console.append("\nOutput files closed\n")
    for suffix, text in ((".solution", out), (".stdout", console), (".pso_init_positions", [dump])):
        with open(BASE + suffix, "w") as f:
            f.write("".join(text))


if __name__ == "__main__":
    main()
