// Entry point: without arguments "script2" in the working directory drives
// the whole run; the few options only inform or check.
#include "run/arguments.h"

int main(int argc, char** argv) { return pso::program_main(pso::lockstep_pso_profile, argc, argv); }
