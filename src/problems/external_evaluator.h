#pragma once

namespace pso {

// Problem 21: writes design_vector<i>.txt, runs the user's command through
// the shell, waits for it and reads result_fitness<i>.txt.
double evaluate_external(int dimensions, const double* position, int particle_index,
                         const char* command);

}  // namespace pso
