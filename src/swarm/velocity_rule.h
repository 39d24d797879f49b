#pragma once
// A velocity rule: how a particle's next step is formed from its state and
// the run's random sequence. The script's `velocity_rule` picks one row of
// the table (velocity_rules.cpp); every rule is one file under rules/.
//
// A rule is handed what it reads as values: the particle it moves, who
// steers it, and the run's parameters; it writes the particle alone.
// velocity.h hands it the run's particles and parameters.
//
// A rule with keywords of its own reads them from the settings it is
// handed (`with.settings`) and judges them in its `settings_fault`, so that
// a new rule is its file, its row in velocity_rules.cpp and its keywords'
// rows in script/settings.h.
#include <cstddef>
#include <span>

#include "run/records.h"
#include "script/settings.h"

namespace pso {

// What a rule reads of the run, fixed for a pass.
struct rule_parameters {
    int dimensions;
    double personal_scaler;  // the classic rule's c1 and c2
    double group_scaler;
    bool constricted;        // the classic rule's constriction form (modification 2)
    double chi;              // its coefficient of c1 + c2
    const double* max_velocity;  // each dimension's limit; null: none
    const double* lowerbound;  // the box, for a start velocity of the rule's own
    const double* upperbound;
    // The settings the run started with: the keywords of a rule's own.
    const pso::settings* settings;
};

// Who steers the particle being moved.
struct steering {
    const double* best;  // l: its neighbourhood best, or the swarm best
    bool own_best;       // the particle itself found l
    std::span<const int> informants;         // who informs it, in index order
    std::span<const particle_record> swarm;  // the particles the informants name
};

// A velocity component held to dimension j's limit, where there is one.
inline double within_limit(double v, const double* max_velocity, int j) {
    if (max_velocity == nullptr) return v;
    const double vmax = max_velocity[j];
    if (v > vmax) v = vmax;
    if (-vmax > v) v = -vmax;
    return v;
}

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
    // The update of `p`, drawing from the run's sequence.
    void (*update)(particle_record& p, const steering& by, const rule_parameters& with);
    // The same from its `fixed_draws` draws (null where the number varies).
    void (*update_from)(particle_record& p, const steering& by, const rule_parameters& with, const int* draws);
    // false: the rule places the particle itself and leaves the step it
    // took in the velocity; the move then only applies the bounds method.
    bool steps_by_velocity;
    // The start velocity of `p`, drawn where the bench draws its start
    // velocities; null: the bench's own (velocity_fraction of the range).
    void (*start_velocity)(particle_record& p, const rule_parameters& with) = nullptr;
    // Whether the rule's own keywords in `values` are wrong, asked only of
    // the rule the script chose; if so, the message that refuses them is
    // written into `text` (`size` bytes). Null: no keywords to judge.
    bool (*settings_fault)(const settings& values, char* text, std::size_t size) = nullptr;
};

// Every rule, in code order (a rule's code is its index).
std::span<const update_rule* const> velocity_rules();
// The rule of `code`, or nullptr for a code no rule has.
const update_rule* find_velocity_rule(int code);
// The rule the script's `values` chose (the classic rule for a code no rule
// has).
const update_rule& rule_in_use(const settings& values);

}  // namespace pso
