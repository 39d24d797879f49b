#pragma once
// The evaluation counter of a repeat, in the run's swarm record.
#include <limits>

#include "run/records.h"

namespace pso {

// Counts one evaluation. The count stops at the top of the int range: a
// budget there is still met (lockstep_pso adds a whole swarm per iteration
// and would otherwise step past it and wrap round below it, so that the
// repeat never ended). Every count below the top is the plain count.
inline void count_evaluation(swarm_record& record) {
    if (record.function_evaluations < std::numeric_limits<int>::max()) ++record.function_evaluations;
}

}  // namespace pso
