#pragma once
// What the steps of one swarm share: its particles, who informs whom, the
// plans of its passes on threads, its no-improvement counters, the run's
// swarm record it keeps its best in, and the script's settings it runs by.
// The swarm optimizer owns one and hands it, with the problem it searches,
// to the swarm's functions.
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <span>

#include "problems/suite.h"
#include "run/records.h"
#include "script/settings.h"
#include "swarm/neighbourhood.h"
#include "swarm/swarm_pass.h"

namespace pso {

struct swarm_state {
    struct free_block {
        void operator()(particle_record* block) const { std::free(block); }
    };
    // Room for the largest swarm, in one block, zero at the start as the
    // records of a run are: its pages are touched only as far as the swarm
    // of a problem reaches. Allocated once per swarm.
    std::unique_ptr<particle_record[], free_block> particles{
        static_cast<particle_record*>(std::calloc(MAX_PARTICLES, sizeof(particle_record)))};
    swarm_neighbourhoods hood;
    pass_draws draws;  // the whole-swarm passes' on threads
    // Steps since the swarm best last improved by more than the
    // no-improvement tolerance (what the stopping rule reads), and since it
    // last improved at all (what the reducing schedules wait on; they set it
    // back when they act). Each repeat starts both at 0.
    int no_improvement = 0;
    int no_improvement_iteration = 0;
    // The values of a batch of evaluator commands run side by side.
    double batch_values[MAX_PARTICLES] = {};
    // The position file's extra values are told once per run.
    bool extra_values_told = false;
    // The harness's swarm record of the run (the swarm best, the velocity
    // limits, the count of evaluations), handed with the problem; it
    // outlives the problem's repeats.
    swarm_record* comm_data = nullptr;
    // The script's settings as the run started: the swarm's keywords
    // (velocity_fraction, craziness, the evaluator, threads, the position
    // file) and the velocity rules' own.
    settings values;
    // The suite the settings name, looked up once: every evaluation asks it.
    const suite* problems;

    explicit swarm_state(const settings& script = {}) : values(script), problems(&run_suite(values)) {
        if (particles == nullptr) throw std::bad_alloc();
        hood.topology = values.topology;
        hood.size = neighbourhood_size_in_use(values);
    }
    // The first `count` particles: the swarm of a problem of that many.
    std::span<particle_record> first(int count) { return {particles.get(), static_cast<std::size_t>(count)}; }
    std::span<const particle_record> first(int count) const {
        return {particles.get(), static_cast<std::size_t>(count)};
    }
};

}  // namespace pso
