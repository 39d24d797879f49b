#include "run/diversity.h"

#include "run/program_profile.h"

#include <cmath>
#include <cstdio>

#include "run/output_files.h"

namespace pso {
namespace {

// Lengths in four running sums, so that the additions need not wait for
// each other; `scale` multiplies every coordinate first.
double length(const double* v, int dimensions, double scale) {
    double sums[4] = {0, 0, 0, 0};
    int j = 0;
    for (; j + 3 < dimensions; j += 4)
        for (int k = 0; k < 4; ++k) {
            const double d = v[j + k] * scale;
            sums[k] += d * d;
        }
    for (; j < dimensions; ++j) sums[0] += (v[j] * scale) * (v[j] * scale);
    return std::sqrt((sums[0] + sums[1]) + (sums[2] + sums[3]));
}

double distance(const double* x, const double* from, int dimensions, double scale) {
    double sums[4] = {0, 0, 0, 0};
    int j = 0;
    for (; j + 3 < dimensions; j += 4)
        for (int k = 0; k < 4; ++k) {
            const double d = x[j + k] * scale - from[j + k];
            sums[k] += d * d;
        }
    for (; j < dimensions; ++j) sums[0] += (x[j] * scale - from[j]) * (x[j] * scale - from[j]);
    return std::sqrt((sums[0] + sums[1]) + (sums[2] + sums[3]));
}

// The spread with every coordinate multiplied by `scale` first: a power of
// two, so that the ratios are those of the plain figures wherever these do
// not overflow.
swarm_spread scaled_spread(const particle_record* particles, int count, int dimensions, const double* lower,
                           const double* upper, double scale) {
    double diagonal_squared = 0;
    for (int j = 0; j < dimensions; ++j) {
        const double span = upper[j] * scale - lower[j] * scale;
        diagonal_squared += span * span;
    }
    const double diagonal = std::sqrt(diagonal_squared);
    // Particle by particle, each coordinate's sum in particle order.
    double centroid[MAX_DIMENSIONS];
    for (int j = 0; j < dimensions; ++j) centroid[j] = 0;
    for (int i = 0; i < count; ++i)
        for (int j = 0; j < dimensions; ++j) centroid[j] += particles[i].position[j] * scale;
    for (int j = 0; j < dimensions; ++j) centroid[j] /= count;
    double distances = 0;
    double speeds = 0;
    for (int i = 0; i < count; ++i) {
        distances += distance(particles[i].position, centroid, dimensions, scale);
        speeds += length(particles[i].velocity, dimensions, scale);
    }
    return {distances / count / diagonal, speeds / count / diagonal};
}

}  // namespace

swarm_spread spread_of(const particle_record* particles, int count, int dimensions, const double* lower,
                       const double* upper) {
    const swarm_spread plain = scaled_spread(particles, count, dimensions, lower, upper, 1);
    if (std::isfinite(plain.position) && std::isfinite(plain.velocity)) return plain;
    // A wide box (spans above 1e154 or so) overflows the squares: the same
    // figures in units of the box's largest coordinate, which keeps every
    // square and sum of a particle inside it finite.
    double largest = 0;
    for (int j = 0; j < dimensions; ++j) largest = std::fmax(largest, std::fmax(std::fabs(lower[j]), std::fabs(upper[j])));
    if (!std::isfinite(largest) || largest == 0) return plain;
    int exponent = 0;
    std::frexp(largest, &exponent);
    return scaled_spread(particles, count, dimensions, lower, upper, std::ldexp(1.0, -exponent));
}

void write_diversity_line(int evaluations, population_view points, const problem_record& problem) {
    const swarm_spread spread =
        spread_of(points.particles, points.count, problem.problem_dimensions, problem.lowerbound, problem.upperbound);
    std::fprintf(diversity_file, "%i %.6e %.6e\n", evaluations, spread.position, spread.velocity);
}

void write_diversity_end_of_repeat(int repeat) { std::fprintf(diversity_file, "end of repeat %i\n", repeat); }

namespace {

class diversity_trace_writer final : public output_writer {
public:
    void repeat_started(const run_view& run) override {
        steps_in_sweep_ = 0;
        sweep_ = passes_per_sweep(running_program().update_order, run.problem.amount_of_particles);
    }
    bool hears_steps() const override { return true; }
    // A line once a sweep of steps is complete.
    void step_done(const run_view& run) override {
        if (++steps_in_sweep_ < sweep_) return;
        steps_in_sweep_ = 0;
        write_diversity_line(run.state.comm_data.function_evaluations, run.population(), run.problem);
    }
    void repeat_done(const run_view& run) override { write_diversity_end_of_repeat(run.state.problem_iteration + 1); }

private:
    int sweep_ = 1;           // steps in a sweep of the swarm
    int steps_in_sweep_ = 0;  // since the last line
};

diversity_trace_writer the_diversity_writer;

}  // namespace

output_writer& diversity_writer() { return the_diversity_writer; }

}  // namespace pso
