// Entry point: the program reads no arguments; "script2" in the working
// directory drives the whole run.
#include "run/driver.h"

int main() { return pso::run_program(); }
