// The velocity rules on hand-made particles: each rule's step against the
// same step worked from the glibc sequence by its equations, and the cases
// whose values need no draw at all.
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
#include "swarm/start_state.h"
#include "swarm/velocity.h"
#include "swarm/velocity_rule.h"
#include "support/run_state.h"

namespace {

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

// Particle 0 is moved; particle 1 holds the swarm best l. `source` is the
// particle the swarm best came from.
void set_swarm(const Particle& moved, const std::vector<double>& l, int source) {
    test_support::reset_run_state();
    const int dims = static_cast<int>(moved.x.size());
    pso::problem_data.problem_dimensions = dims;
    pso::problem_data.amount_of_particles = 2;
    pso::problem_data.bounds_method = 1;
    for (int j = 0; j < dims; ++j) {
        pso::particle[0].position[j] = moved.x[j];
        pso::particle[0].velocity[j] = moved.v[j];
        pso::particle[0].best_position[j] = moved.p[j];
        pso::particle[1].position[j] = l[j];
        pso::particle[1].best_position[j] = l[j];
        pso::comm_data.best_position[j] = source == 0 ? moved.p[j] : l[j];
    }
    pso::set_swarm_best_particle(source);
    pso::start_neighbourhoods();
}

class VelocityRules : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pso::use_own_generator || (pso::seed_random(1), pso::use_own_generator));
    }
    void TearDown() override { test_support::reset_run_state(); }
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

struct SpsoCase {
    const char* what;
    Particle moved;
    std::vector<double> l;
    int source;
    std::vector<double> centre;  // G, worked by hand
};

// c = 1/2 + ln 2, w = 1 / (2 ln 2).
const double c = 0.5 + std::numbers::ln2;
const double w = 0.5 / std::numbers::ln2;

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
        set_swarm(k.moved, k.l, k.source);
        pso::velocity_rule = 1;
        const int dims = static_cast<int>(k.moved.x.size());
        pso::seed_random(7);
        pso::update_particle_velocity(0);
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
            EXPECT_NEAR(pso::particle[0].velocity[j], expected, 1e-12) << "dim " << j;
        }
        EXPECT_EQ(pso::next_random(), std::rand()) << "the draws of the step";
        if (radius == 0) {
            for (int j = 0; j < dims; ++j) EXPECT_EQ(pso::particle[0].velocity[j], w * k.moved.v[j]);
        }
        // The move adds the velocity: x' = x + v'.
        pso::update_particle_position(0);
        for (int j = 0; j < dims; ++j)
            EXPECT_EQ(pso::particle[0].position[j], k.moved.x[j] + pso::particle[0].velocity[j]);
    }
}

// The standard's walls: a step past the box ends on the bound with the
// velocity halved backwards; a coordinate that stays inside keeps both.
TEST_F(VelocityRules, SpsoStepIntoAWallIsConfined) {
    set_swarm({{0.9, 0.0}, {5.0, 0.0}, {0.9, 0.0}}, {0.9, 0.0}, 1);
    pso::velocity_rule = 1;
    pso::problem_data.bounds_method = 5;
    for (int j = 0; j < 2; ++j) {
        pso::problem_data.lowerbound[j] = -1;
        pso::problem_data.upperbound[j] = 1;
    }
    pso::seed_random(13);
    pso::update_particle_velocity(0);
    // x = p = l: radius 0, v = w v.
    const double v = w * 5.0;
    ASSERT_EQ(pso::particle[0].velocity[0], v);
    pso::update_particle_position(0);
    EXPECT_EQ(pso::particle[0].position[0], 1.0);
    EXPECT_EQ(pso::particle[0].velocity[0], -0.5 * v);
    EXPECT_EQ(pso::particle[0].position[1], 0.0);
    EXPECT_EQ(pso::particle[0].velocity[1], 0.0);
}

TEST_F(VelocityRules, SpsoStartVelocityKeepsTheFirstStepInsideTheBox) {
    test_support::reset_run_state();
    pso::velocity_rule = 1;
    pso::problem_data.problem_dimensions = 3;
    pso::problem_data.amount_of_particles = 4;
    for (int j = 0; j < 3; ++j) {
        pso::problem_data.lowerbound[j] = -5 - j;
        pso::problem_data.upperbound[j] = 2 + j;
        for (int i = 0; i < 4; ++i) pso::particle[i].position[j] = -1 + 0.5 * i;
    }
    pso::seed_random(3);
    pso::initialize_particle_velocities();
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j) {
            const double next = pso::particle[i].position[j] + pso::particle[i].velocity[j];
            EXPECT_GE(next, pso::problem_data.lowerbound[j] - 1e-12);
            EXPECT_LE(next, pso::problem_data.upperbound[j] + 1e-12);
        }
}

TEST_F(VelocityRules, FipsPullsTowardsEveryInformantsBestWithConstriction) {
    // Under the global best both particles inform particle 0: K = 2.
    const Particle moved{{1, 2}, {0.5, -1}, {2, 0}};
    const std::vector<double> l{4, 4};
    const double phi = 4.1;
    const double chi = 2 / std::fabs(2 - phi - std::sqrt(phi * phi - 4 * phi));
    EXPECT_NEAR(chi, 0.7298437881, 1e-9);
    set_swarm(moved, l, 1);
    pso::velocity_rule = 2;
    pso::seed_random(11);
    pso::update_particle_velocity(0);
    std::srand(11);
    for (int j = 0; j < 2; ++j) {
        // Informant 0 (the particle's own best), then informant 1.
        const double u0 = fraction();
        const double u1 = fraction();
        const double pull = (u0 * (phi / 2)) * (moved.p[j] - moved.x[j]) + (u1 * (phi / 2)) * (l[j] - moved.x[j]);
        EXPECT_NEAR(pso::particle[0].velocity[j], chi * (moved.v[j] + pull), 1e-12) << "dim " << j;
    }
    EXPECT_EQ(pso::next_random(), std::rand());

    // Every informant's best at x: v = chi v, exactly, the draws still made.
    set_swarm({{3}, {2}, {3}}, {3}, 1);
    pso::velocity_rule = 2;
    pso::seed_random(11);
    pso::update_particle_velocity(0);
    EXPECT_EQ(pso::particle[0].velocity[0], chi * 2);
    std::srand(11);
    std::rand();
    std::rand();
    EXPECT_EQ(pso::next_random(), std::rand());
}

TEST_F(VelocityRules, BareBonesDrawsEachCoordinateAboutTheMidpoint) {
    const Particle moved{{1, 2, 7}, {0.5, -1, 0}, {2, 0, 7}};
    const std::vector<double> l{4, 4, 7};  // the third coordinate: p = l
    for (const int rule : {3, 4}) {
        SCOPED_TRACE(rule);
        set_swarm(moved, l, 1);
        pso::velocity_rule = rule;
        pso::seed_random(5);
        pso::update_particle_velocity(0);
        std::srand(5);
        for (int j = 0; j < 3; ++j) {
            double expected = moved.p[j];
            if (rule == 3 || fraction() >= 0.5)
                expected = (moved.p[j] + l[j]) / 2 + std::fabs(moved.p[j] - l[j]) * normal();
            EXPECT_EQ(pso::particle[0].position[j], expected) << "dim " << j;
            EXPECT_EQ(pso::particle[0].velocity[j], expected - moved.x[j]);
        }
        // p = l: sigma 0, the coordinate is p's, exactly.
        EXPECT_EQ(pso::particle[0].position[2], 7.0);
        EXPECT_EQ(pso::next_random(), std::rand());
        // The rule has placed the particle: the move adds no step.
        const double placed = pso::particle[0].position[0];
        pso::update_particle_position(0);
        EXPECT_EQ(pso::particle[0].position[0], placed);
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
