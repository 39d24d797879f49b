#!/usr/bin/env python3
"""Independent simulator of lockstep_pso and freerun_pso for the SimulatedRun tests.

Works out, without the programs, what a run of either program leaves in its
working directory and prints on its console, from the documented rules alone:
the C library's additive generator, placement (uniform, Latin hypercube,
position file), the start state, both velocity rules with limiting, the
bounds methods, evaluation and best tracking, the inertia and velocity-limit
schedules, craziness, the stopping rules (budget-ended repeats included), the
statistics and reports, the history files with their copies, the parameter
trace and the copy of the script.  Only the built-in problems the cases use
are written out (1, 3, 4, 6, 7, 8, 10, 15).

Every case is a directory beside this file:

    <case>/input/script2 (and any position file)   written from CASES below
    <case>/<program>/stdout                       the console
    <case>/<program>/files/<name>                 every file the run leaves

Regenerate all cases (needs only Python 3; on glibc the generator is first
checked against the C library's rand() through ctypes):

    python3 tests/data/simulated/simulate.py

or a few of them by name:

    python3 tests/data/simulated/simulate.py craziness lhs_lockstep

Wall-clock figures are written as 0; the test masks them.  Formulas are
transcribed left to right as the rules state them, so that the doubles agree
to the last bit (Python floats are IEEE doubles and math.cos/exp/sqrt/floor
and ** call the C library).
"""
import ctypes
import ctypes.util
import math
import os
import shutil
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

# --- the C library generator (glibc random(), TYPE_3) ---------------------


class Generator:
    def __init__(self, seed):
        seed = seed & 0xFFFFFFFF
        if seed == 0:
            seed = 1
        r = [0] * 344
        r[0] = seed
        for i in range(1, 31):
            r[i] = (16807 * r[i - 1]) % 2147483647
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


def check_generator_against_libc(seed, draws=3000):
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


# --- printf helpers ---------------------------------------------------------

NEG_NAN = -math.copysign(float("nan"), 1.0)  # the sign bit set, as 0.0/0.0 gives on x86


def cf(fmt, x):
    """One %-conversion of a double the way the C library prints it (NaN sign included)."""
    if isinstance(x, float) and math.isnan(x):
        width = "".join(ch for ch in fmt[1:].split(".")[0] if ch.isdigit())
        width = int(width) if width else 0
        if math.copysign(1.0, x) < 0:
            text = "-nan"
        else:
            text = ("+" if "+" in fmt else (" " if " " in fmt else "")) + "nan"
        return text.rjust(width)
    return fmt % x


# --- objective functions ---------------------------------------------------


def sgn(x):
    if x < 0:
        return -1
    if x == 0:
        return 0
    return 1


def di(i):
    if i <= 0 or i > 516:
        return 0
    return (1, 1000, 10, 100)[(i - 1) % 4]


HART3_C = (1.0, 1.2, 3.0, 3.2)
HART3_A = ((3.0, 10.0, 30.0), (0.1, 10.0, 35.0), (3.0, 10.0, 30.0), (0.1, 10.0, 35.0))
HART3_P = ((0.3689, 0.117, 0.2673), (0.4699, 0.4387, 0.747), (0.1091, 0.8732, 0.5547), (0.03815, 0.5743, 0.8828))
SHEKEL_A = ((4.0, 4.0, 4.0, 4.0), (1.0, 1.0, 1.0, 1.0), (8.0, 8.0, 8.0, 8.0), (6.0, 6.0, 6.0, 6.0), (3.0, 7.0, 3.0, 7.0),
            (2.0, 9.0, 2.0, 9.0), (5.0, 5.0, 3.0, 3.0), (8.0, 1.0, 8.0, 1.0), (6.0, 2.0, 6.0, 2.0), (7.0, 3.6, 7.0, 3.6))
SHEKEL_C = (0.1, 0.2, 0.2, 0.4, 0.4, 0.6, 0.3, 0.7, 0.5, 0.5)


def corana(x, n):
    total = 0.0
    for i in range(1, n + 1):
        xi = x[i - 1]
        z = (sgn(xi) * math.floor(abs(xi / 0.2) + 0.49999)) * 0.2
        if 0.05 > abs(xi - z):
            t = z + 0.05 * sgn(z)
            total += (0.15 * (t * t)) * di(i)
        else:
            total += di(i) * (xi * xi)
    return total


def evaluate(problem, x):
    if problem == 1:
        x1, x2 = x[0], x[1]
        return (x1 * x1 + x2 * x2) / 200 + 1 - math.cos(x1) * math.cos(x2 / math.sqrt(2))
    if problem == 3:
        x1, x2 = x[0], x[1]
        t = x1 + x2 + 1
        a = 1 + (t * t) * (19 - 14 * x1 + 3 * (x1 * x1) - 14 * x2 + (6 * x1) * x2 + 3 * (x2 * x2))
        s = 2 * x1 - 3 * x2
        b = 30 + (s * s) * (18 - 32 * x1 + 12 * (x1 * x1) + 48 * x2 - (36 * x1) * x2 + 27 * (x2 * x2))
        return a * b
    if problem == 4:
        x1, x2 = x[0], x[1]
        return (4 - 2.1 * (x1 * x1) + math.pow(x1, 4) / 3) * (x1 * x1) + x1 * x2 + (-4 + 4 * (x2 * x2)) * (x2 * x2)
    if problem == 6:
        x1, x2 = x[0], x[1]
        return x1 * x1 + x2 * x2 - math.cos(18 * x1) - math.cos(18 * x2)
    if problem == 7:
        x1, x2 = x[0], x[1]
        t = x2 - 0.1291845091 * (x1 * x1) + 1.5915494307 * x1 - 6
        return t * t + 9.6021126423 * math.cos(x1) + 10
    if problem == 8:
        s = 0.0
        for i in range(4):
            inner = 0.0
            for j in range(3):
                d = x[j] - HART3_P[i][j]
                inner += HART3_A[i][j] * (d * d)
            s += HART3_C[i] * math.exp(-inner)
        return -s
    if problem == 10:
        v = 0.0
        for i in range(5):
            s = 0.0
            for j in range(4):
                d = x[j] - SHEKEL_A[i][j]
                s += d * d
            v = v - 1 / (s + SHEKEL_C[i])
        return v
    if problem == 15:
        return corana(x, 4)
    raise ValueError("problem %i is not simulated" % problem)


# Catalogue: dimensions, lower, upper, solution value, tolerance.
CATALOGUE = {
    1: (2, [-100.0] * 2, [100.0] * 2, 0.0, 0.001),
    3: (2, [-2.0] * 2, [2.0] * 2, 3.0, 0.001),
    4: (2, [-3.0, -2.0], [3.0, 2.0], -1.0316285, 0.001),
    6: (2, [-1.0] * 2, [1.0] * 2, -2.0, 0.001),
    7: (2, [-5.0, 0.0], [10.0, 15.0], 0.398, 0.001),
    8: (3, [0.0] * 3, [1.0] * 3, -3.8627821, 0.001),
    10: (4, [0.0] * 4, [10.0] * 4, -10.1532, 0.001),
    15: (4, [-1000.0] * 4, [1000.0] * 4, 0.0, 0.0001),
}

# --- the script -----------------------------------------------------------

KEYWORDS = [
    ("history_output", "i"), ("split_history_output", "i"), ("distance_output", "i"), ("verbose_level", "i"),
    ("parameter_output", "i"), ("first_problem", "i"), ("last_problem", "i"), ("problem_repeats", "i"),
    ("problem_dimensions", "i"), ("amount_of_particles", "i"), ("stopping_method", "i"),
    ("position_initialization_method", "i"), ("posinit_filename", "s"), ("bounds_method", "i"),
    ("modification", "i"), ("limit_max_velocity", "i"), ("tolerance", "f"), ("tolerance_method", "i"),
    ("max_function_evaluations", "i"), ("no_improvement_stop", "i"), ("no_improvement_tolerance", "f"),
    ("allowable_infeasability", "f"), ("initial_velocity", "f"), ("final_velocity", "f"),
    ("velocity_change_end", "i"), ("velocity_fraction", "f"), ("initial_inertia", "f"), ("final_inertia", "f"),
    ("inertia_change_end", "i"), ("inertia_stop", "f"), ("wait_for_improvement", "i"),
    ("inertia_reduction_fraction", "f"), ("velocity_reduction_fraction", "f"), ("velocity_stop", "f"),
    ("initial_lambda", "f"), ("final_lambda", "f"), ("lambda_change_end", "i"), ("personal_scaler", "f"),
    ("group_scaler", "f"), ("use_craziness", "i"), ("craziness_period", "i"), ("random_seed", "i"),
    ("output_prefix", "s"), ("use_external_bounds_file", "i"), ("bounds_filename", "s"),
    ("executable_filename", "s"),
]

BASE = {
    "history_output": "0", "split_history_output": "0", "distance_output": "0", "verbose_level": "0",
    "parameter_output": "0", "first_problem": "1", "last_problem": "1", "problem_repeats": "2",
    "problem_dimensions": "2", "amount_of_particles": "5", "stopping_method": "4",
    "position_initialization_method": "1", "posinit_filename": "pos.txt", "bounds_method": "1",
    "modification": "0", "limit_max_velocity": "1", "tolerance": "0.001", "tolerance_method": "1",
    "max_function_evaluations": "200", "no_improvement_stop": "20", "no_improvement_tolerance": "0.000001",
    "allowable_infeasability": "0.1", "initial_velocity": "1.0", "final_velocity": "0.0",
    "velocity_change_end": "100", "velocity_fraction": "0.5", "initial_inertia": "0.9", "final_inertia": "0.4",
    "inertia_change_end": "300", "inertia_stop": "0.5", "wait_for_improvement": "5",
    "inertia_reduction_fraction": "0.1", "velocity_reduction_fraction": "0.1", "velocity_stop": "0.001",
    "initial_lambda": "1.0", "final_lambda": "0.5", "lambda_change_end": "100", "personal_scaler": "2.0",
    "group_scaler": "2.0", "use_craziness": "0", "craziness_period": "10", "random_seed": "1234",
    "output_prefix": "run", "use_external_bounds_file": "0", "bounds_filename": "bounds.txt",
    "executable_filename": "sh eval.sh",
}


def script_text(entries):
    return "".join("%s = %s\n" % (k, entries[k]) for k, _ in KEYWORDS)


def parse_script(text):
    raw = {}
    for line in text.split("\n"):
        if line.strip():
            key, value = line.split("=", 1)
            raw[key.strip()] = value.lstrip()
    cfg = {}
    for key, letter in KEYWORDS:
        value = raw[key]
        cfg[key] = int(value) if letter == "i" else float(value) if letter == "f" else value
    return cfg


# --- one run of a program ----------------------------------------------------


class Particle:
    __slots__ = ("position", "velocity", "inertia", "function_value", "best_function_value", "infeasibility",
                 "best_position", "constraint_violated")


class Run:
    """One run of `program` ('lockstep' or 'freerun') in a directory holding `inputs`."""

    def __init__(self, program, inputs):
        self.lockstep = program == "lockstep"
        self.inputs = inputs
        self.script = inputs["script2"]
        self.c = parse_script(self.script)
        self.out = []  # console
        self.files = {}  # name -> list of writes

    def pr(self, text):
        self.out.append(text)

    def w(self, name, text):
        self.files[name].append(text)

    # placement and start state

    def u(self):
        return to_float(self.gen.rand() / 2147483648.0)

    def place(self):
        D, N, lb, ub = self.D, self.N, self.lb, self.ub
        method = self.c["position_initialization_method"] if self.lockstep else 1
        if method == 1:
            rng = [ub[d] - lb[d] for d in range(D)]
            for p in range(N):
                for d in range(D):
                    self.parts[p].position[d] = self.u() * rng[d] + lb[d]
        elif method == 2:
            self.pr("\nLatin hypercube seed generator")
            stratum = [[0] * D for _ in range(N)]
            for d in range(D):
                perm = [q + 1 for q in range(N)]
                for q in range(N):
                    k = q + self.gen.rand() % (N - q)
                    perm[q], perm[k] = perm[k], perm[q]
                for q in range(N):
                    stratum[q][d] = perm[q]
            rng = [ub[d] - lb[d] for d in range(D)]
            for p in range(N):
                for d in range(D):
                    level = (stratum[p][d] - 1) / (N - 1) if N > 1 else 0.0  # one particle: lower bound
                    self.parts[p].position[d] = level * rng[d] + lb[d]
        elif method == 3:
            self.pr("\nposition init filename = >%s<" % self.c["posinit_filename"])
            lines = self.inputs[self.c["posinit_filename"]].split("\n")
            for p in range(N):
                fields = lines[p].split(",")
                for d in range(D):
                    self.parts[p].position[d] = float(fields[d])
        else:
            raise ValueError("placement method")
        if self.lockstep:
            self.init_dump = "".join("".join("%+12.12e " % x for x in self.parts[p].position[:D]) + "\n"
                                     for p in range(N))

    def init_velocities(self):
        R = [(self.ub[j] - self.lb[j]) * self.c["velocity_fraction"] for j in range(self.D)]
        for i in range(self.N):
            for j in range(self.D):
                self.parts[i].velocity[j] = self.u() * R[j] - 0.5 * R[j]

    def make_best(self, q):
        self.best_value = q.best_function_value
        self.best_infeasibility = q.infeasibility
        self.best_position = list(q.best_position)

    def init_function_values(self):
        allow = self.c["allowable_infeasability"]
        for q in self.parts:
            v = evaluate(self.problem, q.position)
            self.fe += 1
            q.function_value = v
            q.best_function_value = v
            q.infeasibility = 0.0
        for q in self.parts:
            q.best_position = list(q.position)
            if q.infeasibility >= allow:
                q.constraint_violated = 1
                self.pr("\nConstraints violated = %f" % q.infeasibility)
            else:
                q.constraint_violated = 0
            if q.constraint_violated == 0:
                self.make_best(q)
        for q in self.parts:
            if self.best_value > q.best_function_value and q.constraint_violated == 0:
                self.make_best(q)
        if all(q.constraint_violated for q in self.parts):
            # none feasible: the two passes again, without the feasibility condition
            for q in self.parts:
                self.make_best(q)
            for q in self.parts:
                if self.best_value > q.best_function_value:
                    self.make_best(q)

    # updates of one particle

    def velocity(self, q):
        c = self.c
        c1, c2 = c["personal_scaler"], c["group_scaler"]
        for j in range(self.D):
            r1 = self.gen.rand() / 2147483647.0
            r2 = self.gen.rand() / 2147483647.0
            v = q.velocity[j]
            p = (q.best_position[j] - q.position[j]) * r1
            g = (self.best_position[j] - q.position[j]) * r2
            if c["modification"] == 2:
                phi = c1 + c2
                chi = 2 / abs((2 - phi) - math.sqrt(phi * phi - 4 * phi))
                nv = ((c1 * p + v) + c2 * g) * chi
            else:
                nv = (q.inertia * v + c1 * p) + c2 * g
            if c["limit_max_velocity"] == 1:
                if nv > self.max_v[j]:
                    nv = self.max_v[j]
                if -self.max_v[j] > nv:
                    nv = -self.max_v[j]
            q.velocity[j] = nv

    def position(self, q):
        method = self.c["bounds_method"]
        if method not in (1, 2, 3):
            if not self.lockstep:
                self.pr("\nUndefined bounds metod")
            return
        lb, ub = self.lb, self.ub
        for j in range(self.D):
            q.position[j] = q.position[j] + q.velocity[j]
            if method == 2:
                if lb[j] > q.position[j] or q.position[j] > ub[j]:
                    q.position[j] = self.u() * (ub[j] - lb[j]) + lb[j]
            elif method == 3:
                if lb[j] > q.position[j]:
                    q.velocity[j] = abs(q.velocity[j])
                    q.position[j] = q.position[j] + q.velocity[j]
                elif q.position[j] > ub[j]:
                    q.velocity[j] = -abs(q.velocity[j])
                    q.position[j] = q.position[j] + q.velocity[j]

    def evaluate_particle(self, q):
        q.function_value = evaluate(self.problem, q.position)
        q.infeasibility = 0.0
        self.fe += 1

    def flag(self, q):
        if q.infeasibility > self.c["allowable_infeasability"]:
            q.constraint_violated = 1
            self.pr("\nconstraints violated = %f" % q.infeasibility)
        else:
            q.constraint_violated = 0

    def best(self, q):
        if q.function_value < q.best_function_value and q.constraint_violated == 0:
            q.best_function_value = q.function_value
            q.best_position = list(q.position)
        if q.function_value < self.best_value and q.constraint_violated == 0:
            if q.function_value + self.c["no_improvement_tolerance"] < self.best_value:
                self.no_improvement = 0
            self.no_improvement_iteration = 0
            self.best_value = q.function_value
            self.best_infeasibility = q.infeasibility
            self.best_position = list(q.position)

    def schedule(self, targets):
        c = self.c
        m = c["modification"]
        dw = c["initial_inertia"] - c["final_inertia"]
        dv = c["initial_velocity"] - c["final_velocity"]
        if m == 0:
            for q in targets:
                q.inertia = 1.0
        elif m == 1:
            end = c["inertia_change_end"]
            for q in targets:
                if self.fe < end:
                    q.inertia = dw * ((end - self.fe) / end) + c["final_inertia"]
                else:
                    q.inertia = c["final_inertia"]
        elif m == 3:
            if self.no_improvement_iteration >= c["wait_for_improvement"]:
                self.no_improvement_iteration = 0
                for q in targets:
                    q.inertia = q.inertia * (1 - c["inertia_reduction_fraction"])
                for j in range(self.D):
                    self.max_v[j] = self.max_v[j] * (1 - c["velocity_reduction_fraction"])
        elif m == 4:
            if self.no_improvement_iteration >= c["wait_for_improvement"]:
                self.no_improvement_iteration = 0
                for q in targets:
                    if q.inertia - dw * c["inertia_reduction_fraction"] > 0:
                        q.inertia = q.inertia - dw * c["inertia_reduction_fraction"]
            for j in range(self.D):
                if self.max_v[j] - dv * c["velocity_reduction_fraction"] > 0:
                    self.max_v[j] = self.max_v[j] - dv * c["velocity_reduction_fraction"]

    # stopping rules and reports

    def within(self):
        return self.best_value <= self.solution_value + self.target_value

    def fill(self, converged):
        self.result[self.repeat] = dict(evaluations=self.fe, infeasibility=self.best_infeasibility,
                                        fitness=self.best_value, position=list(self.best_position[:self.D]),
                                        converged=converged)

    def check_for_stop(self):
        c = self.c
        m = c["stopping_method"]
        budget = self.fe >= c["max_function_evaluations"]
        if m == 4:
            if budget:
                self.found = 1
                conv = 1 if self.within() else 0
                self.converged_runs += conv
                self.fill(conv)
                self.write_block()
            return
        if m == 1:
            fired = self.within()
        elif m == 2:
            fired = self.parts[0].inertia <= c["inertia_stop"]
        elif m == 3:
            fired = self.no_improvement >= c["no_improvement_stop"]
        else:
            raise ValueError("stopping method")
        if fired:
            self.found = 1
            self.fill(1)
            self.converged_runs += 1
            self.display_results()
            self.write_block()
        elif budget:
            self.found = 1
            self.fill(0)
            self.budget_ended = True
            self.write_block()

    def display_results(self):
        self.pr("\n\nAlgorithm reached solution within %i function evaluations" % self.fe)
        self.pr("\nSolution found\t          \t= %12e" % self.best_value)
        for i in range(self.D):
            self.pr("\nSolution x[%i] coordinate = %12e" % (i, self.best_position[i]))

    def write_block(self):
        r = self.result[self.repeat]
        s = self.sol
        s("\n\nProblem iteration      \t       = %i" % (self.repeat + 1))
        s("\nAmount of function evaluations = %i" % r["evaluations"])
        s("\nConverged point coordinates")
        for i in range(self.D):
            s("\nSolution x[%i] coordinate = %f" % (i, r["position"][i]))
        s("\nSwarm best value = %12e" % r["fitness"])
        s("\nNormalized infeasability  = %12e\n" % r["infeasibility"])

    def sol(self, text):
        self.w(self.prefix + ".solution", text)

    def header(self):
        c, s = self.c, self.sol
        s("\n\n\nProblem number      \t  = %i" % self.problem)
        s("\nAmount of problem repeats = %i" % c["problem_repeats"])
        m = c["stopping_method"]
        if m == 1:
            s("\nAbsolute stopping method to tolerance = %f" % self.target_value)
        elif m == 2:
            s("\nInertia stopping method at inertia = %f" % c["inertia_stop"])
        elif m == 3:
            s("\nNo improvement within %i steps at a tolerance of %f" % (c["no_improvement_stop"],
                                                                        c["no_improvement_tolerance"]))
        elif m == 4:
            s("\nvelocity stopping method")
        s({1: "\nNo bounds method", 2: "\nRespawn bounds method", 3: "\nBouncing bounds method",
           4: "\nLinearly decreasing bounds method"}.get(c["bounds_method"], ""))
        m = c["modification"]
        if m == 0:
            s("\nStandard method")
        elif m == 1:
            s("\nLinear inertia reduction method")
        elif m == 2:
            s("\nConstriction factor method")
        elif m == 3:
            s("\nReduce inertia on no improvement after %i iterations" % c["wait_for_improvement"])
        elif m == 4:
            s("\nReduce inertia and velocity in no improvment after %i iterations" % c["wait_for_improvement"])

    def echo(self):
        c = self.c
        if c["verbose_level"] < 1:
            return
        p = self.pr
        p("\nProblem number                     = %i" % self.problem)
        p("\nProblem dimensions                 = %i" % self.D)
        p("\nProblem_repeats                    = %i" % c["problem_repeats"])
        p("\nHistory_output                     = %i" % c["history_output"])
        p("\nAmount_of_particles                = %i" % self.N)
        p("\nStopping_method                    = %i" % c["stopping_method"])
        p("\nBounds_method                      = %i" % c["bounds_method"])
        p("\nModification                       = %i" % c["modification"])
        p("\nLimit_max_velocity                 = %i" % c["limit_max_velocity"])
        for d in range(1, self.D + 1):
            p("\nDimension %i upperbound \t\t= %f" % (d, self.ub[d - 1]))
            p("\nDimension %i lowerbound \t\t= %f" % (d, self.lb[d - 1]))
        p("\n\nInitial velocity upperbound   = %f" % c["initial_velocity"])
        p("\nFinal velocity lowerbound     = %f" % c["final_velocity"])
        p("\nVelocity fraction             = %f" % c["velocity_fraction"])
        p("\nProblem velocity change end   = %i" % c["velocity_change_end"])
        p("\n\nInitial inertia upperbound    = %f" % c["initial_inertia"])
        p("\nFinal inertia lowerbound      = %f" % c["final_inertia"])
        p("\nInertia change end            = %i" % c["inertia_change_end"])
        p("\n\nInitial lambda                = %f" % c["initial_lambda"])
        p("\nFinal lambda                  = %f" % c["final_lambda"])
        p("\nLambda change end             = %i" % c["lambda_change_end"])
        p("\n\nProblem personal scaler       = %f" % c["personal_scaler"])
        p("\nProblem group scaler          = %f" % c["group_scaler"])
        p("\nProblem convergence tolerance = %f" % self.tolerance)
        p("\nMaximum function evaluations  = %i" % c["max_function_evaluations"])
        p("\n\nFor information purposes only")
        p("\nProblem solution              = %f" % self.solution_value)
        p("\n")

    def statistics(self):
        c = self.c
        repeats = c["problem_repeats"]
        s = self.sol
        if self.converged_runs == 0:
            s("\nSolution not found")
            if self.lockstep:
                s("\nWall clock time                          = %i" % 0)
            return
        res = self.result
        temp_calc, temp_calc2, temp_calc3 = 0.0, 0, 0.0
        for r in range(repeats):
            rec = res[r]
            if rec["converged"] == 1:
                temp_calc2 += rec["evaluations"]
                temp_calc += rec["fitness"]
                self.pr("\nRun %3i converged,        fitness value = %f, evaluations = %i"
                        % (r + 1, rec["fitness"], rec["evaluations"]))
            else:
                self.pr("\nRun %3i did not converge, fitness value = %f, evaluations = %i"
                        % (r + 1, rec["fitness"], rec["evaluations"]))
        average = temp_calc / self.converged_runs
        if self.lockstep:
            self.pr("\nAverage converged fitness value = %f" % average)
        average_evals = temp_calc2 / self.converged_runs
        for r in range(repeats):
            if res[r]["converged"] == 1:
                dev = res[r]["fitness"] - average
                temp_calc3 += dev * dev
        if self.converged_runs - 1 == 0:
            deviation = NEG_NAN  # 0 / 0
        else:
            deviation = math.sqrt(temp_calc3 / (self.converged_runs - 1))
        best_result = None
        for r in range(repeats):
            if res[r]["converged"] == 1:
                best_result = res[r]["fitness"]
        for r in range(repeats):
            rec = res[r]
            if rec["converged"] == 1 and rec["fitness"] <= best_result:
                best_number, best_result, best_rec = r + 1, rec["fitness"], rec
        star = "\n" + "*" * 68
        s(star)
        s("\nProblem number                = %3i" % self.problem)
        s("\nRandom seed                   = %3i" % c["random_seed"])
        s("\nAverage converged value       = %s" % cf("%+10.10f", average))
        s("\nStandard Deviation            = %s" % cf("%+10.10f", deviation))
        s("\nAverage function evaluations  = %8.0f" % average_evals)
        s("\nConvergence ratio             = %5i/%2i" % (self.converged_runs, repeats))
        s("\nBest results")
        s("\nBest result found             = %+10.10f" % best_result)
        for i in range(self.D):
            if self.lockstep:
                s("\nx[%i]                          = %+3.5f" % (i + 1, best_rec["position"][i]))
            else:
                s("\nx[%i]                          = %12e" % (i + 1, best_rec["position"][i]))
        s("\nBest function evaluations     = %8i" % best_rec["evaluations"])
        s("\nBest normalized infeasability = %8f" % best_rec["infeasibility"])
        s("\nWall clock time                          = %i" % 0)
        s(star)
        s("\nBest result number            = % i" % best_number)
        self.pr("\nConvergence ratio             = %6i/%2i" % (self.converged_runs, repeats))
        self.pr("\nAverage function evaluations  = %9.0f" % average_evals)
        if c["history_output"] == 1:
            self.copy_history(self.prefix + ".best_history", best_number)
            if c["split_history_output"] == 1:
                for r in range(repeats):
                    if res[r]["converged"] == 1:
                        self.pr("\ncopying converged history,   run %4i" % (r + 1))
                        self.copy_history(self.prefix + ".converged_history", r + 1)
                    else:
                        self.pr("\ncopying unconverged history, run %4i" % (r + 1))
                        self.copy_history(self.prefix + ".unconverged_history", r + 1)
        for r in range(repeats):
            res[r]["converged"] = 0
        self.converged_runs = 0

    def copy_history(self, name, number):
        P = self.problem
        self.w(name, "#--------- Start problem %3i, iteration %4i -------------\n" % (P, number))
        start, end = "#start#%i&%i\n" % (P, number), "#end#%i&%i\n" % (P, number)
        copying = False
        for chunk in chunks("".join(self.files[self.prefix + ".history"]), 79):
            if chunk == start:
                copying = True
            elif chunk == end:
                copying = False
            elif copying:
                self.w(name, chunk)
        self.w(name, "#--------- End   problem %3i, iteration %4i -------------\n" % (P, number))

    # the driver

    def history(self, text):
        if self.c["history_output"] == 1:
            self.w(self.prefix + ".history", text)

    def trace_lines(self):
        self.history("\n%24.12f" % self.best_value)
        if self.c["parameter_output"] == 1:
            self.w(self.prefix + ".parameter", "".join("%f " % x for x in self.best_position[:self.D]) + "\n")

    def run(self):
        c = self.c
        self.pr("\ntolerance_method = %i.\n" % c["tolerance_method"])
        self.prefix = c["output_prefix"]
        self.files[self.prefix + ".solution"] = []
        self.files[self.prefix + ".parameter"] = []
        if c["history_output"] == 1:
            for suffix in (".history", ".best_history", ".converged_history", ".unconverged_history"):
                self.files[self.prefix + suffix] = []
        self.files[self.prefix + ".distance"] = []
        self.gen = Generator(c["random_seed"])
        self.pr("\nRandom seed = %i\n" % c["random_seed"])
        self.best_value, self.best_infeasibility = 0.0, 0.0
        self.best_position = [0.0] * 8
        self.converged_runs = 0
        self.result = {}
        for problem in range(c["first_problem"], c["last_problem"] + 1):
            self.problem = problem
            D, lb, ub, self.solution_value, self.tolerance = CATALOGUE[problem]
            self.D, self.lb, self.ub = D, lb, ub
            self.N = c["amount_of_particles"]
            if self.lockstep:
                self.pr("\ntolerance method = %i" % c["tolerance_method"])
            self.pr("\ntolerance method = %i" % c["tolerance_method"])
            if c["tolerance_method"] == 1:
                self.target_value = self.tolerance
                self.pr("\ntolerance = %f" % self.target_value)
            elif c["tolerance_method"] == 2:
                self.target_value = abs((self.tolerance / 100) * self.solution_value)
                self.pr("\ntolerance = %f" % self.target_value)
                self.pr("\nsolution value = %f" % self.solution_value)
            else:
                raise ValueError("tolerance method")
            self.header()
            self.echo()
            for repeat in range(c["problem_repeats"]):
                self.repeat = repeat
                self.run_repeat()
            self.statistics()
        self.sol("\n\n--------------- Start script file --------------\n")
        self.sol(self.script)
        self.sol("\n\n---------------- End script file ---------------\n")
        self.pr("\nOutput files closed\n")
        files = {name: "".join(parts) for name, parts in self.files.items()}
        if self.lockstep and hasattr(self, "init_dump"):
            files["pso_init_positions"] = self.init_dump
        return "".join(self.out), files

    def run_repeat(self):
        c = self.c
        self.found = 0
        self.fe = 0
        crazy = 0
        self.no_improvement_iteration = 0
        self.no_improvement = 0
        self.budget_ended = False
        self.history("#start#%i&%i" % (self.problem, self.repeat + 1))
        self.parts = []
        for _ in range(self.N):
            q = Particle()
            q.position, q.velocity, q.best_position = [0.0] * self.D, [0.0] * self.D, [0.0] * self.D
            self.parts.append(q)
        self.place()
        self.init_velocities()
        for q in self.parts:
            q.inertia = c["initial_inertia"]
        self.init_function_values()
        self.max_v = [(self.ub[j] - self.lb[j]) * c["velocity_fraction"] for j in range(self.D)]
        if self.lockstep:
            if c["parameter_output"] == 1:
                text = "Begin initial particle positions dump\n "
                for k, q in enumerate(self.parts):
                    text += "\nParticle %i\n" % (k + 1) + "".join("%f " % x for x in q.position)
                text += "\nEnd initial particle positions dump\n"
                self.w(self.prefix + ".parameter", text)
            self.history("\n%24.12f" % self.best_value)
        p = 0
        while True:
            if not self.lockstep:
                p = 0 if p == self.N - 1 else p + 1
            if c["use_craziness"] == 1 and crazy > c["craziness_period"]:
                self.init_velocities()
                crazy = 0
            crazy += 1
            self.no_improvement_iteration += 1
            self.no_improvement += 1
            if self.lockstep:
                for q in self.parts:
                    self.velocity(q)
                for q in self.parts:
                    self.position(q)
                for q in self.parts:
                    self.evaluate_particle(q)
                for q in self.parts:
                    self.flag(q)
                for q in self.parts:
                    self.best(q)
                self.schedule(self.parts)
            else:
                q = self.parts[p]
                self.velocity(q)
                self.position(q)
                self.evaluate_particle(q)
                self.flag(q)
                self.best(q)
                self.schedule([q])
            self.trace_lines()
            self.check_for_stop()
            if self.found:
                break
        if self.lockstep and self.budget_ended:
            self.pr("\nstopped on max FE's, stopping method = %i" % c["stopping_method"])
        self.history("\n#end#%i&%i\n" % (self.problem, self.repeat + 1))


def chunks(text, size):
    """The pieces that fgets with a buffer of size + 1 returns."""
    out = []
    for line in text.splitlines(keepends=True):
        while len(line) > size:
            out.append(line[:size])
            line = line[size:]
        out.append(line)
    return out


# --- the cases ------------------------------------------------------------

BOTH = ("lockstep", "freerun")

CASES = {
    # modification 0, bouncing bounds, budget stop, every trace on, echo on
    "standard_bounce_traces": (dict(first_problem="6", last_problem="6", problem_repeats="3", bounds_method="3",
                                    history_output="1", split_history_output="1", parameter_output="1",
                                    verbose_level="1", max_function_evaluations="150", random_seed="17"), {}, BOTH),
    # linear inertia, respawn bounds, tolerance stop that may end at the budget
    "linear_respawn_tolerance": (dict(first_problem="3", last_problem="3", problem_repeats="3", modification="1",
                                      bounds_method="2", stopping_method="1", max_function_evaluations="250",
                                      inertia_change_end="200", history_output="1", split_history_output="1",
                                      velocity_fraction="1.0", random_seed="1"), {}, BOTH),
    # constriction with phi > 4, no velocity limit
    "constriction_unlimited": (dict(first_problem="4", last_problem="4", problem_repeats="2", modification="2",
                                    personal_scaler="2.05", group_scaler="2.05", limit_max_velocity="0",
                                    stopping_method="1", max_function_evaluations="300", amount_of_particles="6",
                                    random_seed="4242"), {}, BOTH),
    # inertia reduced by a factor after a short wait, inertia stop
    "reduce_wait_inertia_stop": (dict(first_problem="7", last_problem="7", problem_repeats="2", modification="3",
                                      wait_for_improvement="2", inertia_reduction_fraction="0.2",
                                      velocity_reduction_fraction="0.1", stopping_method="2", inertia_stop="0.5",
                                      max_function_evaluations="150", amount_of_particles="4",
                                      history_output="1", split_history_output="1", random_seed="7"), {}, BOTH),
    # inertia and velocity-limit steps, no-improvement stop
    "step_reduce_noimprove": (dict(first_problem="8", last_problem="8", problem_repeats="2", modification="4",
                                   wait_for_improvement="3", inertia_reduction_fraction="0.5",
                                   velocity_reduction_fraction="0.05", stopping_method="3",
                                   no_improvement_stop="12", no_improvement_tolerance="0.0001",
                                   max_function_evaluations="400", amount_of_particles="5", parameter_output="1",
                                   random_seed="31337"), {}, BOTH),
    # craziness with a short period
    "craziness_short_period": (dict(first_problem="10", last_problem="10", problem_repeats="2", use_craziness="1",
                                    craziness_period="2", max_function_evaluations="150", history_output="1",
                                    random_seed="555"), {}, BOTH),
    # Latin hypercube (freerun places uniformly whatever the script says)
    "lhs_corana": (dict(first_problem="15", last_problem="15", problem_repeats="2",
                        position_initialization_method="2", amount_of_particles="6", modification="1",
                        max_function_evaluations="240", parameter_output="1", random_seed="2024"), {}, BOTH),
    # Latin hypercube of one particle; freerun's one-particle swarm
    "lhs_single_particle": (dict(first_problem="1", last_problem="1", problem_repeats="2",
                                 position_initialization_method="2", amount_of_particles="1",
                                 max_function_evaluations="30", history_output="1", split_history_output="1",
                                 random_seed="8"), {}, BOTH),
    # positions from a file, no-improvement stop
    "position_file": (dict(first_problem="7", last_problem="7", problem_repeats="2",
                           position_initialization_method="3", posinit_filename="start.csv",
                           amount_of_particles="4", stopping_method="3", no_improvement_stop="8",
                           max_function_evaluations="400", parameter_output="1", history_output="1",
                           random_seed="64"),
                      {"start.csv": "1.5,2.5\n-4, 14.75\n9.999,0.001,7\n3.14159 , 2.275\nignored,line\n"}, BOTH),
    # no particle feasible at the start: allowable_infeasability 0
    "infeasible_start": (dict(first_problem="3", last_problem="3", problem_repeats="2", amount_of_particles="4",
                              allowable_infeasability="0", max_function_evaluations="100", stopping_method="1",
                              random_seed="321"), {}, BOTH),
    # every evaluation infeasible: the swarm best stays at the start state's
    "always_infeasible": (dict(first_problem="6", last_problem="6", problem_repeats="1", amount_of_particles="3",
                               allowable_infeasability="-1", max_function_evaluations="12",
                               random_seed="5"), {}, BOTH),
    # a bounds method without a rule: nobody moves
    "undefined_bounds": (dict(first_problem="7", last_problem="7", problem_repeats="2", amount_of_particles="3",
                              bounds_method="4", stopping_method="3", no_improvement_stop="6",
                              max_function_evaluations="300", history_output="1", random_seed="11"), {}, BOTH),
    "bounds_zero_budget": (dict(first_problem="4", last_problem="4", problem_repeats="1", amount_of_particles="3",
                                bounds_method="0", modification="7", max_function_evaluations="15",
                                random_seed="12"), {}, BOTH),
    # budget stop with a single converged repeat: the deviation is 0 / 0
    "budget_single_converged": (dict(first_problem="7", last_problem="7", problem_repeats="3", modification="1",
                                     amount_of_particles="6", max_function_evaluations="300", history_output="1",
                                     split_history_output="1", random_seed="65"), {}, BOTH),
    # several problems in one run, relative tolerance, budget stop
    "problems_relative_tolerance": (dict(first_problem="6", last_problem="8", problem_repeats="2",
                                         amount_of_particles="6", tolerance_method="2",
                                         max_function_evaluations="120", history_output="1",
                                         split_history_output="1", verbose_level="1", random_seed="1001"), {}, BOTH),
}


def generate(name):
    entries, extra, programs = CASES[name]
    script = dict(BASE)
    script.update(entries)
    root = os.path.join(HERE, name)
    if os.path.isdir(root):
        shutil.rmtree(root)
    inputs = {"script2": script_text(script)}
    inputs.update(extra)
    os.makedirs(os.path.join(root, "input"))
    for fname, text in inputs.items():
        with open(os.path.join(root, "input", fname), "w") as f:
            f.write(text)
    for program in programs:
        console, files = Run(program, inputs).run()
        d = os.path.join(root, program)
        os.makedirs(os.path.join(d, "files"))
        with open(os.path.join(d, "stdout"), "w") as f:
            f.write(console)
        for fname, text in files.items():
            with open(os.path.join(d, "files", fname), "w") as f:
                f.write(text)


def main():
    for seed in (1, 1234, 99):
        check_generator_against_libc(seed)
    names = sys.argv[1:] or list(CASES)
    for name in names:
        generate(name)
        print(name)


if __name__ == "__main__":
    main()
