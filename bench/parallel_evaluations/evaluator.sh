#!/bin/sh
# A slow evaluator for problem 21: 50 ms of waiting (a simulation, a job on
# a cluster node) and then the sum of squares of (x - 1) over the
# coordinates. It prints nothing and touches only the files of its own
# particle, so any number of them may run at once.
i=$PSO_PARTICLE_INDEX
sleep 0.05
awk '{ s = 0; for (k = 1; k <= NF; k++) s += ($k - 1) * ($k - 1); printf "%.12e\n", s }' \
    "design_vector$i.txt" > "result_fitness$i.txt"
