#!/bin/sh
# Scores one particle for problem 21: the sum of squares of (x - 1) over the
# coordinates, minimum 0 at (1, 1).
# The program names the particle in PSO_PARTICLE_INDEX; its coordinates are
# the one line of design_vector<i>.txt, and the score goes first on the first
# line of result_fitness<i>.txt. Evaluators of different particles may run at
# the same time, so each touches only its own two files.
i=$PSO_PARTICLE_INDEX
awk '{ s = 0; for (k = 1; k <= NF; k++) s += ($k - 1) * ($k - 1); printf "%.12e\n", s }' \
    "design_vector$i.txt" > "result_fitness$i.txt"
