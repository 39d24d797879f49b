// The velocity rules on hand-made particles handed in as values: each
// rule's step against the same step worked from the glibc sequence by its
// equations, and the cases whose values need no draw at all. Then the
// rules through the run's records, with the move that follows them.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdlib>
#include <numbers>
#include <vector>

#include "run/records.h"
#include "swarm/bests.h"
#include "swarm/neighbourhood.h"
#include "swarm/normal_draws.h"
#include "swarm/position.h"
#include "swarm/random.h"
#include "swarm/velocity.h"
#include "swarm/velocity_rule.h"
#include "support/run_state.h"

namespace {

// The swarm the tests hand in.
pso::swarm_state& state = test_support::test_swarm();

// The sequence as the test works it: rand() / RAND_MAX, and the polar
// normal with its sign draw.
double fraction() { return std::rand() / 2147483647.0; }
double normal() {
    for (;;) {
        const double s1 = 2 * fraction() - 1;
        const double s2 = 2 * fraction() - 1;
        const double t = s1 * s1 + s2 * s2;
        if (t >= 1 || t == 0) continue;
        const double z = s1 * std::sqrt(-2 * std::log(t) / t);
        return fraction() < 0.5 ? -z : z;
    }
}

struct Particle {
    std::vector<double> x, v, p;
};

// c = 1/2 + ln 2, w = 1 / (2 ln 2).
const double c = 0.5 + std::numbers::ln2;
const double w = 0.5 / std::numbers::ln2;

const pso::update_rule& rule(int code) { return *pso::find_velocity_rule(code); }

// The keywords' defaults: w and c as above, fips_phi 4.1.
const pso::settings standard{};

// A swarm of two made by hand: particle 0 is moved, particle 1's best is l;
// `source` is the particle l came from. Both inform particle 0, as under
// the global best.
struct HandSwarm {
    std::vector<pso::particle_record> particles = std::vector<pso::particle_record>(2);
    std::vector<double> l;
    int source = 1;
    std::vector<int> informants{0, 1};
    pso::rule_parameters with{};

    HandSwarm(const Particle& moved, const std::vector<double>& steering_best, int from)
        : l(steering_best), source(from) {
        const int dims = static_cast<int>(moved.x.size());
        for (int j = 0; j < dims; ++j) {
            particles[0].position[j] = moved.x[j];
            particles[0].velocity[j] = moved.v[j];
            particles[0].best_position[j] = moved.p[j];
            particles[1].position[j] = particles[1].best_position[j] = l[j];
        }
        with.dimensions = dims;
        with.settings = &standard;
    }
    pso::particle_record& moved() { return particles[0]; }
    pso::steering by() const { return {l.data(), source == 0, informants, particles}; }
    void update(int code) { rule(code).update(particles[0], by(), with); }
};

class VelocityRules : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pso::use_own_generator || (pso::seed_random(1), pso::use_own_generator));
    }
};

TEST_F(VelocityRules, TableListsEveryRuleByItsCode) {
    ASSERT_EQ(pso::velocity_rules().size(), 5u);
    for (int code = 0; code < 5; ++code) EXPECT_EQ(pso::find_velocity_rule(code)->code, code);
    EXPECT_EQ(pso::find_velocity_rule(5), nullptr);
    EXPECT_EQ(pso::find_velocity_rule(-1), nullptr);
    // Only the classic rule plans its draws ahead.
    EXPECT_EQ(pso::velocity_rules()[0]->fixed_draws(7), 14);
    for (int code = 1; code < 5; ++code) EXPECT_EQ(pso::velocity_rules()[code]->update_from, nullptr);
}

// The classic rule from draws made beforehand (a pass on threads) is the
// very step it takes drawing from the sequence, in both forms and with the
// velocity limit.
TEST_F(VelocityRules, ClassicStepFromPlannedDrawsIsTheStepThatDraws) {
    const Particle moved{{0.5, -1, 3}, {0.1, -0.2, 30}, {1, -1.5, 2}};
    const double limits[3] = {10, 10, 0.25};
    for (const bool constricted : {false, true})
        for (const bool limited : {false, true}) {
            SCOPED_TRACE(testing::Message() << "constricted " << constricted << ", limited " << limited);
            HandSwarm drawing(moved, {0.75, 0.5, -3}, 1);
            drawing.moved().inertia = 0.7;
            drawing.with.personal_scaler = 2.05;
            drawing.with.group_scaler = 2.05;
            drawing.with.constricted = constricted;
            drawing.with.chi = pso::constriction_coefficient(2.05, 2.05);
            drawing.with.max_velocity = limited ? limits : nullptr;
            HandSwarm planned = drawing;
            pso::seed_random(21);
            drawing.update(0);
            std::srand(21);
            int draws[6];
            for (int& d : draws) d = std::rand();
            rule(0).update_from(planned.moved(), planned.by(), planned.with, draws);
            for (int j = 0; j < 3; ++j) {
                EXPECT_EQ(drawing.moved().velocity[j], planned.moved().velocity[j]) << "dim " << j;
                const double r1 = draws[2 * j] / 2147483647.0;
                const double r2 = draws[2 * j + 1] / 2147483647.0;
                const double personal = (moved.p[j] - moved.x[j]) * r1;
                const double group = (drawing.l[j] - moved.x[j]) * r2;
                double expected = constricted ? ((2.05 * personal + moved.v[j]) + 2.05 * group) * drawing.with.chi
                                              : (0.7 * moved.v[j] + 2.05 * personal) + 2.05 * group;
                if (limited) expected = std::clamp(expected, -limits[j], limits[j]);
                EXPECT_EQ(planned.moved().velocity[j], expected) << "dim " << j;
            }
            EXPECT_EQ(pso::next_random(), std::rand()) << "the draws of the step";
            if (limited) {
                EXPECT_EQ(planned.moved().velocity[2], 0.25);
            }
        }
}

struct SpsoCase {
    const char* what;
    Particle moved;
    std::vector<double> l;
    int source;
    std::vector<double> centre;  // G, worked by hand
};

std::vector<SpsoCase> spso_cases() {
    return {
        // G = x + c (p + l - 2x) / 3.
        {"general case", {{1, 2}, {0.5, -1}, {2, 0}}, {4, 4}, 1, {1 + c * 4 / 3, 2}},
        // G = (x + p') / 2 = x + c (p - x) / 2.
        {"the particle its own best informant", {{1, 2}, {0.5, -1}, {2, 0}}, {2, 0}, 0, {1 + c / 2, 2 - c}},
        // p = l but another particle's: the thirds stay, G = x + 2c (p - x) / 3.
        {"p = l from another particle", {{1, 2}, {0.5, -1}, {2, 0}}, {2, 0}, 1, {1 + 2 * c / 3, 2 - 4 * c / 3}},
        // x = p = l: G = x, radius 0, the particle coasts on w v.
        {"zero radius", {{1, 2}, {0.5, -1}, {1, 2}}, {1, 2}, 1, {1, 2}},
        {"one dimension", {{-3}, {2}, {1}}, {5}, 1, {-3 + c * 12 / 3}},
    };
}

TEST_F(VelocityRules, SpsoStepIsTheInertiaPlusAPointOfTheBallAboutTheCentre) {
    for (const SpsoCase& k : spso_cases()) {
        SCOPED_TRACE(k.what);
        HandSwarm swarm(k.moved, k.l, k.source);
        const int dims = static_cast<int>(k.moved.x.size());
        pso::seed_random(7);
        swarm.update(1);
        std::srand(7);
        double squares = 0;
        for (int j = 0; j < dims; ++j) squares += (k.centre[j] - k.moved.x[j]) * (k.centre[j] - k.moved.x[j]);
        const double radius = std::sqrt(squares);
        std::vector<double> z(dims);
        double length2 = 0;
        for (double& zj : z) {
            zj = normal();
            length2 += zj * zj;
        }
        const double rho = fraction();
        for (int j = 0; j < dims; ++j) {
            const double y = radius * rho * z[j] / std::sqrt(length2);
            const double expected = w * k.moved.v[j] + (k.centre[j] - k.moved.x[j]) + y;
            EXPECT_NEAR(swarm.moved().velocity[j], expected, 1e-12) << "dim " << j;
            EXPECT_EQ(swarm.moved().position[j], k.moved.x[j]) << "the move is the bounds method's";
        }
        EXPECT_EQ(pso::next_random(), std::rand()) << "the draws of the step";
        if (radius == 0) {
            for (int j = 0; j < dims; ++j) EXPECT_EQ(swarm.moved().velocity[j], w * k.moved.v[j]);
        }
    }
    EXPECT_TRUE(rule(1).steps_by_velocity);
}

TEST_F(VelocityRules, SpsoStartVelocityKeepsTheFirstStepInsideTheBox) {
    const double lower[3] = {-5, -6, -7};
    const double upper[3] = {2, 3, 4};
    pso::rule_parameters with{};
    with.dimensions = 3;
    with.lowerbound = lower;
    with.upperbound = upper;
    pso::seed_random(3);
    for (int i = 0; i < 4; ++i) {
        pso::particle_record p{};
        for (int j = 0; j < 3; ++j) p.position[j] = -1 + 0.5 * i;
        rule(1).start_velocity(p, with);
        for (int j = 0; j < 3; ++j) {
            const double next = p.position[j] + p.velocity[j];
            EXPECT_GE(next, lower[j] - 1e-12);
            EXPECT_LE(next, upper[j] + 1e-12);
        }
    }
}

TEST_F(VelocityRules, FipsPullsTowardsEveryInformantsBestWithConstriction) {
    // Both particles inform particle 0: K = 2.
    const Particle moved{{1, 2}, {0.5, -1}, {2, 0}};
    const std::vector<double> l{4, 4};
    const double phi = 4.1;
    const double chi = 2 / std::fabs(2 - phi - std::sqrt(phi * phi - 4 * phi));
    EXPECT_NEAR(chi, 0.7298437881, 1e-9);
    HandSwarm swarm(moved, l, 1);
    pso::seed_random(11);
    swarm.update(2);
    std::srand(11);
    for (int j = 0; j < 2; ++j) {
        // Informant 0 (the particle's own best), then informant 1.
        const double u0 = fraction();
        const double u1 = fraction();
        const double pull = (u0 * (phi / 2)) * (moved.p[j] - moved.x[j]) + (u1 * (phi / 2)) * (l[j] - moved.x[j]);
        EXPECT_NEAR(swarm.moved().velocity[j], chi * (moved.v[j] + pull), 1e-12) << "dim " << j;
    }
    EXPECT_EQ(pso::next_random(), std::rand());

    // Every informant's best at x: v = chi v, exactly, the draws still made.
    HandSwarm still({{3}, {2}, {3}}, {3}, 1);
    pso::seed_random(11);
    still.update(2);
    EXPECT_EQ(still.moved().velocity[0], chi * 2);
    std::srand(11);
    std::rand();
    std::rand();
    EXPECT_EQ(pso::next_random(), std::rand());

    // A particle that informs only itself pulls towards its own best alone.
    HandSwarm alone(moved, l, 1);
    alone.informants = {0};
    pso::seed_random(11);
    alone.update(2);
    std::srand(11);
    for (int j = 0; j < 2; ++j) {
        const double pull = (fraction() * phi) * (moved.p[j] - moved.x[j]);
        EXPECT_NEAR(alone.moved().velocity[j], chi * (moved.v[j] + pull), 1e-12) << "dim " << j;
    }
}

// A rule reads its keywords from the settings it is handed, not from the
// defaults: with x = p = l the SPSO step is w v and the FIPS step chi v.
TEST_F(VelocityRules, RulesReadTheirKeywordsFromTheSettingsTheyAreHanded) {
    pso::settings own{};
    own.spso_w = 0.25;
    own.fips_phi = 5;
    HandSwarm spso({{3, -1}, {2, 4}, {3, -1}}, {3, -1}, 1);
    spso.with.settings = &own;
    spso.update(1);
    EXPECT_EQ(spso.moved().velocity[0], 0.25 * 2);
    EXPECT_EQ(spso.moved().velocity[1], 0.25 * 4);
    HandSwarm fips({{3}, {2}, {3}}, {3}, 1);
    fips.with.settings = &own;
    fips.update(2);
    EXPECT_EQ(fips.moved().velocity[0], pso::constriction_coefficient(5, 0) * 2);
}

// Each rule judges its own keywords, and only its own: the refusal of the
// first wrong one, in the order the rule checks them.
TEST(VelocityRuleChecks, EachRuleRefusesItsOwnWrongKeywords) {
    struct check_case {
        int rule;
        void (*change)(pso::settings&);
        const char* refusal;  // null: nothing wrong
    };
    const check_case cases[] = {
        {1, [](pso::settings&) {}, nullptr},
        {1, [](pso::settings& s) { s.spso_w = std::nan(""); }, "\n'spso_w' = nan is not a finite number, aborting program.\n"},
        {1, [](pso::settings& s) { s.spso_c = HUGE_VAL; s.spso_radius = 2; },
         "\n'spso_c' = inf is not a finite number, aborting program.\n"},
        {1, [](pso::settings& s) { s.spso_radius = 2; }, "\n'spso_radius' = 2 is not 0 or 1, aborting program.\n"},
        {1, [](pso::settings& s) { s.fips_phi = 4; }, nullptr},
        {2, [](pso::settings&) {}, nullptr},
        {2, [](pso::settings& s) { s.fips_phi = 4; }, "\n'fips_phi' = 4 is not above 4, aborting program.\n"},
        {2, [](pso::settings& s) { s.fips_phi = HUGE_VAL; }, "\n'fips_phi' = inf is not above 4, aborting program.\n"},
        {2, [](pso::settings& s) { s.spso_w = std::nan(""); }, nullptr},
    };
    for (const check_case& c : cases) {
        pso::settings values{};
        c.change(values);
        char text[160] = "";
        const bool refused = rule(c.rule).settings_fault(values, text, sizeof text);
        EXPECT_EQ(refused, c.refusal != nullptr) << "rule " << c.rule << ": " << text;
        if (c.refusal != nullptr) {
            EXPECT_STREQ(text, c.refusal);
        }
    }
    // The classic rule and the bare bones rules have no keywords of their own.
    for (const int code : {0, 3, 4}) EXPECT_EQ(rule(code).settings_fault, nullptr);
}

TEST_F(VelocityRules, BareBonesDrawsEachCoordinateAboutTheMidpoint) {
    const Particle moved{{1, 2, 7}, {0.5, -1, 0}, {2, 0, 7}};
    const std::vector<double> l{4, 4, 7};  // the third coordinate: p = l
    for (const int code : {3, 4}) {
        SCOPED_TRACE(code);
        HandSwarm swarm(moved, l, 1);
        pso::seed_random(5);
        swarm.update(code);
        std::srand(5);
        for (int j = 0; j < 3; ++j) {
            double expected = moved.p[j];
            if (code == 3 || fraction() >= 0.5)
                expected = (moved.p[j] + l[j]) / 2 + std::fabs(moved.p[j] - l[j]) * normal();
            EXPECT_EQ(swarm.moved().position[j], expected) << "dim " << j;
            EXPECT_EQ(swarm.moved().velocity[j], expected - moved.x[j]);
        }
        // p = l: sigma 0, the coordinate is p's, exactly.
        EXPECT_EQ(swarm.moved().position[2], 7.0);
        EXPECT_EQ(pso::next_random(), std::rand());
        // The rule has placed the particle: the move adds no step.
        EXPECT_FALSE(rule(code).steps_by_velocity);
    }
}

TEST_F(VelocityRules, PolarNormalAndTheBallPointDrawInTheirOrder) {
    pso::seed_random(9);
    std::srand(9);
    for (int k = 0; k < 50; ++k) EXPECT_EQ(pso::polar_normal(), normal());
    EXPECT_EQ(pso::next_random(), std::rand());
    // Radius 0: the origin, the direction and distance still drawn.
    double y[3];
    pso::seed_random(9);
    pso::hypersphere_point(3, 0.0, false, y);
    std::srand(9);
    for (int j = 0; j < 3; ++j) normal();
    fraction();
    for (const double yj : y) EXPECT_EQ(yj, 0.0);
    EXPECT_EQ(pso::next_random(), std::rand());
}

// The rules as a run calls them, on its records, and the move after them.

// The run's particle 0 is moved; particle 1 holds the swarm best l.
void set_run_swarm(pso::swarm_neighbourhoods& hood, const Particle& moved, const std::vector<double>& l, int source) {
    test_support::reset_run_state();
    const int dims = static_cast<int>(moved.x.size());
    test_support::problem_data.problem_dimensions = dims;
    test_support::problem_data.amount_of_particles = 2;
    test_support::problem_data.bounds_method = 1;
    // The run's settings are the defaults again: spso_w is w, spso_c is c.
    for (int j = 0; j < dims; ++j) {
        state.particles[0].position[j] = moved.x[j];
        state.particles[0].velocity[j] = moved.v[j];
        state.particles[0].best_position[j] = moved.p[j];
        state.particles[1].position[j] = l[j];
        state.particles[1].best_position[j] = l[j];
        test_support::comm_data.best_position[j] = source == 0 ? moved.p[j] : l[j];
    }
    hood.swarm_best_particle = source;
    pso::start_neighbourhoods(hood, test_support::problem_data, state.first(test_support::problem_data.amount_of_particles));
}

class RulesOnTheRun : public VelocityRules {
protected:
    void TearDown() override { test_support::reset_run_state(); }
};

TEST_F(RulesOnTheRun, TheRunsRecordsSteerAsTheHandMadeValuesDo) {
    pso::swarm_neighbourhoods& hood = state.hood;
    for (const SpsoCase& k : spso_cases()) {
        SCOPED_TRACE(k.what);
        HandSwarm swarm(k.moved, k.l, k.source);
        pso::seed_random(7);
        swarm.update(1);
        set_run_swarm(hood, k.moved, k.l, k.source);
        state.values.velocity_rule = 1;
        pso::seed_random(7);
        pso::update_particle_velocity(state, test_support::problem_data, 0);
        const int dims = static_cast<int>(k.moved.x.size());
        for (int j = 0; j < dims; ++j) EXPECT_EQ(state.particles[0].velocity[j], swarm.moved().velocity[j]);
        // The move adds the velocity: x' = x + v'.
        pso::update_particle_position(state, test_support::problem_data, 0);
        for (int j = 0; j < dims; ++j)
            EXPECT_EQ(state.particles[0].position[j], k.moved.x[j] + state.particles[0].velocity[j]);
    }
}

// The standard's walls: a step past the box ends on the bound with the
// velocity halved backwards; a coordinate that stays inside keeps both.
TEST_F(RulesOnTheRun, SpsoStepIntoAWallIsConfined) {
    pso::swarm_neighbourhoods& hood = state.hood;
    set_run_swarm(hood, {{0.9, 0.0}, {5.0, 0.0}, {0.9, 0.0}}, {0.9, 0.0}, 1);
    state.values.velocity_rule = 1;
    test_support::problem_data.bounds_method = 5;
    for (int j = 0; j < 2; ++j) {
        test_support::problem_data.lowerbound[j] = -1;
        test_support::problem_data.upperbound[j] = 1;
    }
    pso::seed_random(13);
    pso::update_particle_velocity(state, test_support::problem_data, 0);
    // x = p = l: radius 0, v = w v.
    const double v = w * 5.0;
    ASSERT_EQ(state.particles[0].velocity[0], v);
    pso::update_particle_position(state, test_support::problem_data, 0);
    EXPECT_EQ(state.particles[0].position[0], 1.0);
    EXPECT_EQ(state.particles[0].velocity[0], -0.5 * v);
    EXPECT_EQ(state.particles[0].position[1], 0.0);
    EXPECT_EQ(state.particles[0].velocity[1], 0.0);
}

TEST_F(RulesOnTheRun, BareBonesPlacesTheParticleAndTheMoveAddsNoStep) {
    pso::swarm_neighbourhoods& hood = state.hood;
    set_run_swarm(hood, {{1, 2}, {0.5, -1}, {2, 0}}, {4, 4}, 1);
    state.values.velocity_rule = 3;
    pso::seed_random(5);
    pso::update_particle_velocity(state, test_support::problem_data, 0);
    const double placed[2] = {state.particles[0].position[0], state.particles[0].position[1]};
    pso::update_particle_position(state, test_support::problem_data, 0);
    EXPECT_EQ(state.particles[0].position[0], placed[0]);
    EXPECT_EQ(state.particles[0].position[1], placed[1]);
}

// The coordinates formed without a division equal 2 k / RAND_MAX - 1 for
// every draw below 2^22 (where the short form would be wrong and the
// division is kept), around that bound and at the ends, and on a spread of
// the draws above it; odd counts take the tail one at a time.
TEST(PolarCoordinates, EqualTheCoordinatesOfTheDividedFractions) {
    std::vector<int> draws;
    for (int k = 0; k < (1 << 22) + 64; ++k) draws.push_back(k);
    for (int k = (1 << 22) + 64; k < 2147483647 - 4099; k += 4099) draws.push_back(k);
    for (int k = 2147483647 - 64; k < 2147483647; ++k) draws.push_back(k);
    draws.push_back(2147483647);
    draws.push_back(1 << 30);
    std::vector<double> s(draws.size());
    pso::polar_coordinates(draws.data(), static_cast<int>(draws.size()), s.data());
    for (std::size_t i = 0; i < draws.size(); ++i)
        ASSERT_EQ(s[i], 2 * (draws[i] / 2147483647.0) - 1) << "draw " << draws[i];
    double three[3];
    pso::polar_coordinates(draws.data() + 128, 3, three);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(three[i], s[128 + i]);
}

// Points of many dimensions take their draws from whole stretches of the
// generator's blocks: the same values and the same number of draws as the
// polar normals one at a time, across block ends, rejections and the
// fractions of small draws, up to the dimension limit.
TEST_F(VelocityRules, BallPointsOfManyDimensionsMatchThePointsDrawnOneByOne) {
    for (const int dims : {8, 9, 40, 128, pso::MAX_DIMENSIONS}) {
        SCOPED_TRACE(dims);
        const unsigned seed = 300 + dims;
        pso::seed_random(seed);
        std::srand(seed);
        std::vector<double> y(dims);
        std::vector<double> z(dims);
        for (int point = 0; point < 40000 / dims; ++point) {
            const double radius = 0.5 + point % 3;
            pso::hypersphere_point(dims, radius, point % 2 == 1, y.data());
            double squares = 0;
            for (double& zj : z) {
                zj = normal();
                squares += zj * zj;
            }
            const double u = fraction();
            const double distance = radius * (point % 2 == 1 ? std::pow(u, 1.0 / dims) : u);
            const double scale = distance / std::sqrt(squares);
            for (int j = 0; j < dims; ++j) ASSERT_EQ(y[j], scale * z[j]) << "point " << point << ", dim " << j;
        }
        EXPECT_EQ(pso::next_random(), std::rand());
    }
}

}  // namespace

namespace {

// The ball sampler's law on fixed seeds: 20000 points each, so a mean of
// fractions has a standard error near 0.002.
struct BallLaw {
    double mean_distance = 0;            // E ||y|| / R
    std::vector<double> mean, square;    // E y_j / R and E (y_j / R)^2
};

BallLaw ball_law(int dimensions, bool uniform_in_ball, unsigned seed) {
    constexpr int points = 20000;
    const double radius = 2.5;
    BallLaw law;
    law.mean.assign(dimensions, 0);
    law.square.assign(dimensions, 0);
    pso::seed_random(seed);
    double y[16];
    for (int k = 0; k < points; ++k) {
        pso::hypersphere_point(dimensions, radius, uniform_in_ball, y);
        double squares = 0;
        for (int j = 0; j < dimensions; ++j) {
            squares += y[j] * y[j];
            law.mean[j] += y[j] / radius / points;
            law.square[j] += (y[j] / radius) * (y[j] / radius) / points;
        }
        law.mean_distance += std::sqrt(squares) / radius / points;
    }
    return law;
}

TEST(BallSampler, DistanceDirectionAndSpreadFollowTheirLaws) {
    for (const int dims : {2, 3, 10})
        for (const bool ball : {false, true}) {
            SCOPED_TRACE(testing::Message() << "D " << dims << (ball ? ", uniform in the ball" : ", along the radius"));
            const BallLaw law = ball_law(dims, ball, 100 + dims);
            // E rho: 1/2 along the radius, D / (D + 1) in the ball.
            EXPECT_NEAR(law.mean_distance, ball ? dims / (dims + 1.0) : 0.5, 0.01);
            // Isotropic: every coordinate has mean 0 and E y_j^2 = E rho^2 / D.
            const double rho_square = ball ? dims / (dims + 2.0) : 1.0 / 3;
            for (int j = 0; j < dims; ++j) {
                EXPECT_NEAR(law.mean[j], 0, 0.015) << "dim " << j;
                EXPECT_NEAR(law.square[j], rho_square / dims, 0.1 * rho_square / dims) << "dim " << j;
            }
        }
}

TEST(BallSampler, OneDimensionIsUniformOverTheDiameter) {
    for (const bool ball : {false, true}) {
        SCOPED_TRACE(ball);
        pso::seed_random(77);
        constexpr int points = 20000;
        int quarters[4] = {};
        double y = 0;
        for (int k = 0; k < points; ++k) {
            pso::hypersphere_point(1, 2.0, ball, &y);
            ASSERT_LE(std::fabs(y), 2.0);
            ++quarters[std::min(3, static_cast<int>((y + 2.0) / 1.0))];
        }
        for (const int count : quarters) EXPECT_NEAR(count / static_cast<double>(points), 0.25, 0.012);
    }
}

}  // namespace
