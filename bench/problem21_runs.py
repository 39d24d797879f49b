"""Problem 21's benchmark runs: the script of a lockstep_pso or freerun_pso
run of problem 21 in two dimensions, a timed run of it in a folder, and the
evaluators in C that the runs call."""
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


# Problem 21's evaluators in C, the exchange files' and the persistent
# worker's; compiled with SLEEP_US, each evaluation also pauses that many
# microseconds (0: none).
C_FILES = r"""#include <stdio.h>
#include <stdlib.h>
#include <time.h>
int main(void) {
    const char* i = getenv("PSO_PARTICLE_INDEX");
    char name[64];
    double x = 0, y = 0;
    snprintf(name, sizeof name, "design_vector%s.txt", i);
    FILE* in = fopen(name, "r");
    if (in == NULL || fscanf(in, "%lf %lf", &x, &y) != 2) return 2;
    fclose(in);
    const struct timespec pause = {0, SLEEP_US * 1000L};
    if (SLEEP_US > 0) nanosleep(&pause, NULL);
    snprintf(name, sizeof name, "result_fitness%s.txt", i);
    FILE* out = fopen(name, "w");
    fprintf(out, "%.17g\n", x * x + y * y);
    return fclose(out) != 0;
}
"""

C_WORKER = r"""#include <stdio.h>
#include <time.h>
int main(void) {
    char line[4096];
    double x, y;
    const struct timespec pause = {0, SLEEP_US * 1000L};
    while (fgets(line, sizeof line, stdin) != NULL) {
        if (SLEEP_US > 0) nanosleep(&pause, NULL);
        if (sscanf(line, "%lf %lf", &x, &y) != 2) puts("failed");
        else printf("%.17g\n", x * x + y * y);
        fflush(stdout);
    }
    return 0;
}
"""


def compile_c(folder, name, source, sleep_us=0):
    """Compiles `source` to `folder`/`name` with its pause of `sleep_us`
    microseconds; returns the program's path."""
    path = os.path.join(folder, name + ".c")
    with open(path, "w") as f:
        f.write(source)
    subprocess.run(["cc", "-O2", "-DSLEEP_US=%d" % sleep_us, "-o", os.path.join(folder, name), path], check=True)
    return os.path.join(folder, name)
