/*
 * Runs a script through the keyword reader and the two limit checks, with exit() caught, and then
 * tests what was accepted. The settings land in one static object that the checks, the echo and
 * script_settings all read, so a caller should look at it only after returned_normally. A rejected
 * script passes its exit status back, and status 0 for a rejection counts as a broken property.
 * The program profile must be chosen before reading, since the limits come from it.
 */
#include "script_reading.h"

#include <cstring>
#include <initializer_list>

#include "fuzz_support.h"
#include "run/program_profile.h"
#include "run/records.h"
#include "run/settings_records.h"
#include "run/startup_checks.h"
#include "script/script_keywords.h"

namespace fuzz {
namespace {

using namespace pso;

// The script's destinations as at program start.
settings read_values;

// Looks for the terminator within the first NAME_LENGTH bytes only, so an unterminated name is
// found without reading past its array.
bool fits_its_name(const char* name) { return std::memchr(name, '\0', NAME_LENGTH) != nullptr; }

// What the run after start-up relies on once a script is accepted.
void check_accepted_script() {
    const problem_record p = problem_record_of(read_values);
    const int first_problem = read_values.first_problem;
    const int last_problem = read_values.last_problem;
    if (p.problem_dimensions > running_program().max_dimensions) broken("problem_dimensions above the limit accepted");
    // A negative count passes when the first problem is 1 to 21, or when the problem range is
    // empty.
    if (p.problem_dimensions < 0 && first_problem <= last_problem && (first_problem < 1 || first_problem > 21))
        broken("negative problem_dimensions accepted for a problem outside the catalogue");
    if (p.amount_of_particles < 1 || p.amount_of_particles > MAX_PARTICLES)
        broken("amount_of_particles out of range accepted");
    if (p.problem_repeats > MAX_RUNS) broken("problem_repeats above the limit accepted");
    if (p.stopping_method < 1 || p.stopping_method > 4) broken("stopping_method out of range accepted");
    if (read_values.parallel_evaluations < 1 || read_values.parallel_evaluations > MAX_PARTICLES)
        broken("parallel_evaluations out of range accepted");
    for (const char* name : {read_values.output_prefix, read_values.posinit_filename, read_values.bounds_filename,
                             read_values.executable_filename})
        if (!fits_its_name(name)) broken("string setting overran its name");
    if (std::strlen(read_values.output_prefix) > MAX_PREFIX_LENGTH) broken("output_prefix too long accepted");
}

}  // namespace

const pso::settings& script_settings() { return read_values; }

int read_and_check_script(std::FILE* script) {
    // The scripts are read as lockstep_pso reads them, under its narrower limits.
    run_as(lockstep_pso_profile);
    quiet_stdout();
    const int status = run_until_exit([script] {
        // The assignment happens only once the reader returns: an exit inside it leaves the
        // settings of an earlier input in place.
        read_values = read_inputfile(script);
        check_script_limits(read_values);
        check_script_sizes(read_values);
    });
    if (status == returned_normally) {
        check_accepted_script();
        // The echo gets a copy with the verbose level forced to 1, so script_settings still
        // returns the level that the script gave.
        settings echoed = read_values;
        echoed.verbose_level = 1;
        print_problemdata_screen(echoed, problem_record_of(read_values));
    } else if (status == 0) {
        broken("a rejected script ended with status 0");
    }
    return status;
}

}  // namespace fuzz
