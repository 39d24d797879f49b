// lockstep_pso's start positions dump ("pso_init_positions" in the working
// folder): after the particles of a repeat are placed, one line per
// particle, each coordinate as "%+12.12e "; each repeat rewrites it, so the
// last repeat's stays.
#include <cstdio>

#include "run/output_check.h"
#include "run/output_files.h"
#include "run/records.h"

namespace pso {
namespace {

class start_positions_dump final : public output_writer {
public:
    void particles_placed(const run_view& run) override {
        const output_file& row = row_of(start_positions_writer);
        std::FILE* dump = open_output_file(row, row.suffix);
        const population_view points = run.population();
        for (int p = 0; p < points.count; ++p) {
            for (int d = 0; d < run.problem.problem_dimensions; ++d)
                std::fprintf(dump, "%+12.12e ", points.particles[p].position[d]);
            std::fprintf(dump, "\n");
        }
        close_output(dump, row.suffix);
    }
};

start_positions_dump the_dump;

}  // namespace

output_writer& start_positions_writer() { return the_dump; }

}  // namespace pso
