#!/usr/bin/python3
"""The five-dimensional score of ../python/evaluator.py, served persistently.

With evaluator_protocol = 1 the program starts this once per worker and
sends it one design vector per line; pso_evaluator.serve answers each with
the score. The score is rounded as ../python/evaluator.py writes it
("%.12e"), so that both examples leave the same files.
"""
import os
import sys

try:
    from pso_evaluator import serve
except ImportError:  # run from the source tree: the helper stands in study/
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "study"))
    from pso_evaluator import serve

TARGET = (1.0, 0.25, -75.0, 3.0, 1500.0)
LOWER = (-5.0, 0.0, -100.0, 2.5, 1000.0)
UPPER = (5.0, 1.0, -50.0, 3.5, 2000.0)


def score(x):
    if len(x) != len(TARGET):
        raise ValueError(f"{len(x)} coordinates, expected {len(TARGET)}")
    value = 100.0 * sum(((xd - td) / (ud - ld)) ** 2 for xd, td, ld, ud in zip(x, TARGET, LOWER, UPPER))
    return float(f"{value:.12e}")


if __name__ == "__main__":
    serve(score)
