#pragma once
// The script's three method codes, each family as one table: the code, its
// name, the line the solution file's header writes for it (a C format, most
// without a value), and what it does. The rules themselves stand in the
// files that apply them (stopping.cpp, position.cpp, velocity.cpp,
// schedules.cpp), which name the codes by the enumerators below; the range
// checks, the header, --check, --catalogue and the study tools take the
// rest from here.
#include <cstdio>
#include <span>

#include "run/records.h"

namespace pso {

enum stopping_code : int { absolute_tolerance = 1, inertia_limit = 2, no_improvement_limit = 3, evaluation_budget = 4 };
enum bounds_code : int { no_bounds = 1, respawn = 2, bouncing = 3, linearly_decreasing = 4, confinement = 5 };
enum modification_code : int {
    standard_modification = 0,
    linear_inertia = 1,
    constriction = 2,
    reduce_by_factor = 3,
    reduce_by_step = 4,
};

struct method_code {
    int code;
    const char* name;
    const char* label;  // the header line, opening newline included; may take values (see write_label)
    const char* does;
    bool has_rule;  // false: the code has a label but no rule (a bounds method under which nothing moves)
    // Writes `label` with the values it takes from the problem and the
    // band of the run's swarm record.
    void (*write_label)(std::FILE* out, const char* label, const problem_record& problem, const swarm_record& record);
};

std::span<const method_code> stopping_methods();
std::span<const method_code> bounds_methods();
std::span<const method_code> modifications();

// The entry of `code`, or nullptr for a code the family does not have.
const method_code* find_method(std::span<const method_code> family, int code);

// The header line of `code` in the solution file; nothing for a code
// without a label.
void write_method_label(std::FILE* out, std::span<const method_code> family, int code, const problem_record& problem,
                        const swarm_record& record);

}  // namespace pso
