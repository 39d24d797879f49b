"""Problem 21's benchmark runs: the script of a lockstep_pso or freerun_pso
run of problem 21 in two dimensions, and a timed run of it in a folder."""
import os
import subprocess
import sys
import time

SCRIPT = """history_output = 0
split_history_output = 0
distance_output = 0
verbose_level = 0
parameter_output = 0
first_problem = 21
last_problem = 21
problem_repeats = 1
problem_dimensions = 2
amount_of_particles = {particles}
stopping_method = 4
position_initialization_method = 1
posinit_filename = positions.txt
bounds_method = 1
modification = 1
limit_max_velocity = 1
tolerance = 0.01
tolerance_method = 1
max_function_evaluations = {evaluations}
no_improvement_stop = 20
no_improvement_tolerance = 0.000001
allowable_infeasability = 0.1
initial_velocity = 1.0
final_velocity = 0.0
velocity_change_end = 100
velocity_fraction = 0.5
initial_inertia = 0.9
final_inertia = 0.4
inertia_change_end = 300
inertia_stop = 0.5
wait_for_improvement = 5
inertia_reduction_fraction = 0.1
velocity_reduction_fraction = 0.1
velocity_stop = 0.001
initial_lambda = 1.0
final_lambda = 0.5
lambda_change_end = 100
personal_scaler = 2.0
group_scaler = 2.0
use_craziness = 0
craziness_period = 10
random_seed = 1234
output_prefix = run
use_external_bounds_file = 0
bounds_filename = bounds.txt
executable_filename = {command}
parallel_evaluations = {parallel}
evaluator_protocol = {protocol}
evaluation_journal = {journal}
{extra}"""


def timed_run(program, folder, particles=20, extra="", **settings):
    """Seconds of one run of `program` in `folder` on SCRIPT with `settings`
    (evaluations, command, parallel, protocol, journal); a run that fails
    ends the benchmark with its stderr."""
    with open(os.path.join(folder, "script2"), "w") as f:
        f.write(SCRIPT.format(particles=particles, extra=extra, **settings))
    start = time.perf_counter()
    done = subprocess.run([program], cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    elapsed = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit("%s: status %d: %s" % (folder, done.returncode, done.stderr[-500:]))
    return elapsed
