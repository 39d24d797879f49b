#!/usr/bin/python3
"""A persistent evaluator whose model needs numpy: the import, and any
costly set-up, is paid once per worker instead of once per evaluation.
The score is that of ../persistent/evaluator.py, computed with arrays.
"""
import os
import sys

import numpy

try:
    from pso_evaluator import serve
except ImportError:  # run from the source tree: the helper stands in study/
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "study"))
    from pso_evaluator import serve

TARGET = numpy.array([1.0, 0.25, -75.0, 3.0, 1500.0])
LOWER = numpy.array([-5.0, 0.0, -100.0, 2.5, 1000.0])
SPAN = numpy.array([5.0, 1.0, -50.0, 3.5, 2000.0]) - LOWER


def score(x):
    return float(f"{100.0 * float(numpy.sum(((numpy.asarray(x) - TARGET) / SPAN) ** 2)):.12e}")


if __name__ == "__main__":
    serve(score)
