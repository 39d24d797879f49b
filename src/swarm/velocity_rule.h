#pragma once
// A velocity rule: how a particle's next step is formed from its state and
// the run's random sequence. The script's `velocity_rule` picks one row of
// the table (velocity_rules.cpp); every rule is one file under rules/.
#include <span>

namespace pso {

struct update_rule {
    int code;
    const char* name;
    const char* does;
    // The draws of one particle when they are a fixed number for the
    // dimension count (at most two per dimension, the classic rule's
    // number): a pass on threads
    // then plans where each particle's draws begin. Null: the number
    // varies, and a pass on threads updates the particles on the calling
    // thread, in particle order, before the evaluations go to the threads.
    int (*fixed_draws)(int dimensions);
    // Once before the particles of a pass on threads.
    void (*prepare)();
    // Particle i's update, drawing from the run's sequence.
    void (*update)(int i);
    // Particle i's update from its `fixed_draws` draws (null where the
    // number varies): writes nothing but the particle's own fields.
    void (*update_from)(int i, const int* draws);
    // false: the rule places the particle itself and leaves the step it
    // took in the velocity; the move then only applies the bounds method.
    bool steps_by_velocity;
    // Particle i's start velocity, drawn where the bench draws its start
    // velocities; null: the bench's own (velocity_fraction of the range).
    void (*start_velocity)(int i) = nullptr;
};

// Every rule, in code order (a rule's code is its index).
std::span<const update_rule* const> velocity_rules();
// The rule of `code`, or nullptr for a code no rule has.
const update_rule* find_velocity_rule(int code);
// The rule the script chose (the classic rule for a code no rule has).
const update_rule& rule_in_use();

}  // namespace pso
