#!/usr/bin/python3
"""Scores one particle for problem 21 in five dimensions.

The program names the particle in PSO_PARTICLE_INDEX; its coordinates are
the one line of design_vector<i>.txt, and the score goes first on the first
line of result_fitness<i>.txt. Lower is better.

The score stands in for a simulation: the squared distance of the design
from a target, each coordinate measured in its own range (the ranges are
those of bounds.txt, which the program reads too), times 100. It is 0 at the
target, inside the bounds.

A design it cannot score makes it exit with a non-zero status and write no
result, so that the program counts the evaluation as failed instead of
taking some number for it. The result is written to a temporary file first
and renamed into place, so that an evaluator ended by a timeout never leaves
half a number behind.
"""
import os
import sys

TARGET = (1.0, 0.25, -75.0, 3.0, 1500.0)
LOWER = (-5.0, 0.0, -100.0, 2.5, 1000.0)
UPPER = (5.0, 1.0, -50.0, 3.5, 2000.0)


def score(x):
    return 100.0 * sum(((xd - td) / (ud - ld)) ** 2
                       for xd, td, ld, ud in zip(x, TARGET, LOWER, UPPER))


def main():
    index = os.environ.get("PSO_PARTICLE_INDEX")
    if index is None:
        print("evaluator.py: PSO_PARTICLE_INDEX is not set", file=sys.stderr)
        return 2
    with open(f"design_vector{index}.txt") as design:
        x = [float(token) for token in design.readline().split()]
    if len(x) != len(TARGET):
        print(f"evaluator.py: particle {index}: {len(x)} coordinates, expected {len(TARGET)}",
              file=sys.stderr)
        return 2
    result = f"result_fitness{index}.txt"
    with open(result + ".part", "w") as out:
        out.write(f"{score(x):.12e}\n")
    os.replace(result + ".part", result)
    return 0


if __name__ == "__main__":
    sys.exit(main())
