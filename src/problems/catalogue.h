#pragma once

namespace pso {

// Loads problem `problem` (1 to 21) into problem_data; any other number is
// reported and leaves problem_data as it was.
void initialize_problem_set_variables(int problem);

}  // namespace pso
