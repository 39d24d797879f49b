/*
 * Ties each method code of the script to its texts and to the function that prints its header
 * label, in three constant tables handed out as read-only views. A caller picks a family, and the
 * lookup finds the row by its code. To write a label, the row's own function gets the row's label
 * as its format and takes the values from the problem or the swarm record. Label and function must
 * therefore agree on the number, order and types of the values.
 */
#include "run/method_codes.h"

#include "run/records.h"

namespace pso {

namespace {

// For labels without values. The text is not treated as a format, so a percent sign would be
// printed as it stands; the unnamed parameters are there only to fit the type of write_label.
void plain(std::FILE* out, const char* label, const problem_record&, const swarm_record&) { std::fputs(label, out); }

// The labels are the header's own text, odd spellings included: readers of
// stored solution files match them.
const method_code stopping_table[] = {
    {absolute_tolerance, "absolute tolerance", "\nAbsolute stopping method to tolerance = %f",
     "a repeat ends, converged, once the swarm best is within the tolerance band of the optimum", true,
     [](std::FILE* out, const char* label, const problem_record&, const swarm_record& record) {
         // The one label whose value comes from the swarm record; the others that take values read
         // the problem. A target_value of 0.001 is printed as 0.001000.
         std::fprintf(out, label, record.target_value);
     }},
    {inertia_limit, "inertia at or below inertia_stop", "\nInertia stopping method at inertia = %f",
     "a repeat ends, converged, once particle 0's inertia is at or below inertia_stop", true,
     [](std::FILE* out, const char* label, const problem_record& problem, const swarm_record&) {
         std::fprintf(out, label, problem.inertia_stop);
     }},
    {no_improvement_limit, "no improvement for no_improvement_stop steps", "\nNo improvement within %i steps at a tolerance of %f",
     "a repeat ends, converged, after no_improvement_stop iterations in which the swarm best did not improve by "
     "more than no_improvement_tolerance",
     true,
     [](std::FILE* out, const char* label, const problem_record& problem, const swarm_record&) {
         // The order follows the label, %i before %f: 50 steps and a tolerance of 0.001 give
         // "within 50 steps at a tolerance of 0.001000".
         std::fprintf(out, label, problem.no_improvement_stop, problem.no_improvement_tolerance);
     }},
    {evaluation_budget, "evaluation budget", "\nvelocity stopping method",
     "a repeat ends when max_function_evaluations are spent, converged when the swarm best is then within the "
     "tolerance band",
     true, plain},
};

// No label here takes a value, so every row uses plain. The linearly decreasing row is found like
// any other; a caller that needs a working rule has to look at has_rule.
const method_code bounds_table[] = {
    {no_bounds, "no bounds", "\nNo bounds method", "a coordinate may leave its bounds", true, plain},
    {respawn, "respawn", "\nRespawn bounds method",
     "a coordinate that leaves its bounds is drawn afresh inside them, its velocity kept", true, plain},
    {bouncing, "bounce", "\nBouncing bounds method",
     "a coordinate that leaves its bounds turns its velocity inward and steps again", true, plain},
    {linearly_decreasing, "linearly decreasing", "\nLinearly decreasing bounds method",
     "named in the header, but no rule: the particles never move", false, plain},
    {confinement, "confinement", "\nConfinement bounds method",
     "a coordinate that leaves its bounds is set to the bound and its velocity multiplied by -0.5 (the 2011 standard's)",
     true, plain},
};

// Shared by the two reducing rows, whose labels each hold a single %i: a wait of 20 prints "after
// 20 iterations".
void with_wait(std::FILE* out, const char* label, const problem_record& problem, const swarm_record&) {
    std::fprintf(out, label, problem.wait_for_improvement);
}

// Codes start at 0 here and at 1 in the other two families, so a code is matched against its row
// and not used as an index: code 1 is the second row here but the first one there.
const method_code modification_table[] = {
    {standard_modification, "standard", "\nStandard method",
     "inertia form; the inertia is initial_inertia in the first iteration, 1 afterwards", true, plain},
    {linear_inertia, "linear inertia", "\nLinear inertia reduction method",
     "inertia form; the inertia falls linearly from initial_inertia to final_inertia until inertia_change_end "
     "evaluations",
     true, plain},
    {constriction, "constriction", "\nConstriction factor method",
     "constriction form with Clerc and Kennedy's factor of personal_scaler + group_scaler; no inertia", true, plain},
    {reduce_by_factor, "reduce by a factor", "\nReduce inertia on no improvement after %i iterations",
     "inertia form; after wait_for_improvement iterations without improvement the inertia and the velocity limit "
     "are multiplied by 1 - their reduction fraction",
     true, with_wait},
    {reduce_by_step, "reduce by a step", "\nReduce inertia and velocity in no improvment after %i iterations",
     "inertia form; after wait_for_improvement iterations without improvement the inertia falls by a step, and the "
     "velocity limit falls by a step every iteration",
     true, with_wait},
};

}  // namespace

// The views point into tables that last as long as the program, so callers may keep them, and
// their size follows the table when a row is added.
std::span<const method_code> stopping_methods() { return stopping_table; }
std::span<const method_code> bounds_methods() { return bounds_table; }
std::span<const method_code> modifications() { return modification_table; }

// The loop goes by reference because the address returned must be that of the table's row; a copy
// would be gone on return. Bounds code 6, for instance, matches no row and gives nullptr, which
// callers must test.
const method_code* find_method(std::span<const method_code> family, int code) {
    for (const method_code& m : family)
        if (m.code == code) return &m;
    return nullptr;
}

void write_method_label(std::FILE* out, std::span<const method_code> family, int code, const problem_record& problem,
                        const swarm_record& record) {
    // An unknown code writes nothing and reports nothing. Each label opens with a newline and ends
    // without one, so whatever is written next has to end the line.
    if (const method_code* m = find_method(family, code)) m->write_label(out, m->label, problem, record);
}

}  // namespace pso
