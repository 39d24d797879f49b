#include "swarm/swarm_optimizer.h"

#include "run/records.h"
#include "script/settings.h"
#include "swarm/bests.h"
#include "swarm/evaluation.h"
#include "swarm/neighbourhood.h"
#include "swarm/placement.h"
#include "swarm/position.h"
#include "swarm/schedules.h"
#include "swarm/start_state.h"
#include "swarm/swarm_pass.h"
#include "swarm/velocity.h"

namespace pso {

int next_particle_index(int p, int particles) { return p == particles - 1 ? 0 : p + 1; }

namespace {

// One step in `order`: the craziness test, the swarm's counters, then the
// updates of the whole swarm, or of particle `p`, in the rules' order.
template <UpdateOrder order>
void move_swarm(swarm_state& swarm, const problem_record& problem, int& craziness_counter, int p) {
    if (swarm.values.use_craziness == 1 && craziness_counter > swarm.values.craziness_period) {
        initialize_particle_velocities(swarm, problem);
        craziness_counter = 0;
    }
    ++craziness_counter;
    ++swarm.no_improvement_iteration;
    before_velocity_update(swarm.hood, problem, swarm.first(problem.amount_of_particles));
    if constexpr (order == UpdateOrder::whole_swarm) {
        update_swarm(swarm, problem);
        update_inertia_max_velocity(swarm, problem);
    } else {
        update_particle_velocity(swarm, problem, p);
        update_particle_position(swarm, problem, p);
        update_particle_function_value(swarm, problem, p);
        update_best_function_value(swarm, problem, p);
        update_inertia_max_velocity(swarm, problem, p);
    }
}

// The order is a template argument: it is fixed for the run, and the
// step's loops over particles and coordinates test nothing of it.
template <UpdateOrder order>
class swarm_optimizer final : public swarm_search {
public:
    explicit swarm_optimizer(const settings& values) : swarm_search(values) {}

    void start_problem(const problem_record& problem, swarm_record& record) override {
        problem_ = &problem;
        state_.comm_data = &record;
    }

    void place() override {
        craziness_counter_ = 0;
        particle_index_ = 0;
        state_.no_improvement_iteration = 0;
        state_.no_improvement = 0;
        initialize_particle_positions(state_, *problem_);
    }

    void start() override {
        initialize_particle_velocities(state_, *problem_);
        initialize_particle_inertia_values(state_, *problem_);
        initialize_particle_function_values(state_, *problem_);
        initialize_swarm_max_velocity(state_, *problem_);
    }

    step_report step() override {
        const problem_record& problem = *problem_;
        ++state_.no_improvement;
        if constexpr (order == UpdateOrder::per_particle)
            particle_index_ = next_particle_index(particle_index_, problem.amount_of_particles);
        move_swarm<order>(state_, problem, craziness_counter_, particle_index_);
        const swarm_record& best = *state_.comm_data;
        return {best.function_evaluations, best.best_value, state_.particles[0].inertia,
                state_.no_improvement};
    }

    population_view population() const override { return {state_.particles.get(), problem_->amount_of_particles}; }

private:
    const problem_record* problem_ = nullptr;  // the harness's, for the problem being searched
    int craziness_counter_ = 0;  // steps since the velocities were last drawn
    int particle_index_ = 0;     // the particle of the last step (per particle)
};

}  // namespace

std::unique_ptr<swarm_search> make_swarm_optimizer(UpdateOrder order, const settings& values) {
    switch (order) {
        case UpdateOrder::whole_swarm: return std::make_unique<swarm_optimizer<UpdateOrder::whole_swarm>>(values);
        case UpdateOrder::per_particle: return std::make_unique<swarm_optimizer<UpdateOrder::per_particle>>(values);
    }
    return nullptr;
}

}  // namespace pso
