/*
 * Checks how a swarm gets its start positions: drawn uniformly, spread over a Latin hypercube, or
 * read from a text file, and then dumped to a file. The fixture clears the shared swarm and
 * problem records and moves into a temporary directory. A test then sets the box and the method,
 * seeds the generator where draws matter, and calls initialize_particle_positions. Expected random
 * positions come from replaying the same seed through rand(), so the order and number of draws are
 * checked along with the values. Cases that end the program run as death tests in a child process.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "run/harness.h"
#include "run/output_files.h"
#include "run/records.h"
#include "swarm/placement.h"
#include "swarm/random.h"
#include "swarm/swarm_optimizer.h"
#include "support/run_state.h"

namespace {

// The swarm the tests hand in.
pso::swarm_state& state = test_support::test_swarm();

namespace fs = std::filesystem;

// Sends the child's standard output to its standard error, where a death
// test's pattern can see it.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    // A file that cannot be opened yields an empty string, so a missing dump shows up as a failed
    // text comparison.
    out << in.rdbuf();
    return out.str();
}

void write_text(const fs::path& path, const std::string& text) {
    // Opening replaces any earlier content, and the stream closes when the function returns, so
    // the text is complete before a reader opens the file.
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// The placement fraction: rand() / 2^31, rounded to single precision.
float expected_unit_fraction() { return static_cast<float>(std::rand() / 2147483648.0); }

// Each test works in a directory of its own, since the start positions
// dump goes into the working directory.
class PlacementTest : public testing::Test {
protected:
    void SetUp() override {
        test_support::problem_data = {};
        test_support::comm_data = {};
        // Clears the whole array and not just the particles in use, because a test checks that the
        // particle after the last one is still zero.
        std::fill_n(state.particles.get(), pso::MAX_PARTICLES, pso::particle_record{});
        // Leaves no file name behind from an earlier test.
        std::memset(state.values.posinit_filename, 0, sizeof state.values.posinit_filename);
        ASSERT_NE(getcwd(old_dir_, sizeof old_dir_), nullptr);
        // mkdtemp replaces the six X characters in place, so it needs a writable buffer, which
        // templ.data() gives.
        std::string templ = (fs::temp_directory_path() / "pso_placement_XXXXXX").string();
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        dir_ = templ;
        ASSERT_EQ(chdir(dir_.c_str()), 0);
    }
    void TearDown() override {
        // Leaves the directory first, so that the process is not left standing in one that has
        // been removed.
        ASSERT_EQ(chdir(old_dir_), 0);
        fs::remove_all(dir_);
    }

    // The length of lower sets the number of dimensions, and upper must be at least as long.
    // Bounds past that length keep their old values.
    void set_box(int particles, std::vector<double> lower, std::vector<double> upper) {
        test_support::problem_data.amount_of_particles = particles;
        test_support::problem_data.problem_dimensions = static_cast<int>(lower.size());
        for (size_t d = 0; d < lower.size(); ++d) {
            test_support::problem_data.lowerbound[d] = lower[d];
            test_support::problem_data.upperbound[d] = upper[d];
        }
    }

    void use_position_file(const std::string& text) {
        write_text("positions.txt", text);
        // A bare name is enough because the test's own directory is the working directory.
        std::strcpy(state.values.posinit_filename, "positions.txt");
        test_support::problem_data.position_initialization_method = 3;
    }

    char old_dir_[PATH_MAX];
    fs::path dir_;
};

TEST_F(PlacementTest, UniformFollowsTheDrawOrderAndSinglePrecisionFraction) {
    // The third dimension has equal bounds and the second is very narrow, so a zero range and a
    // small one are covered in the same run.
    set_box(3, {-5.0, 0.0, 2.5, 1.0}, {5.0, 1e-3, 2.5, 7.0});
    test_support::problem_data.position_initialization_method = 1;
    pso::seed_random(12345);
    const std::string out =
        test_support::printed_by([] { pso::initialize_particle_positions(state, test_support::problem_data); });
    EXPECT_EQ(out, "");

    // rand() with the same seed replays the numbers that placement drew: 3 particles times 4
    // dimensions make 12, with all dimensions of one particle before the next particle. The
    // sequences must then agree on the thirteenth number too.
    std::srand(12345);
    for (int p = 0; p < 3; ++p) {
        for (int d = 0; d < 4; ++d) {
            // The fraction is rounded to float before it is multiplied in double. Keeping it in
            // double would change the low bits and fail the exact comparison below.
            const float u = expected_unit_fraction();
            const double range = test_support::problem_data.upperbound[d] - test_support::problem_data.lowerbound[d];
            EXPECT_EQ(state.particles[p].position[d], u * range + test_support::problem_data.lowerbound[d])
                << "particle " << p << " dimension " << d;
        }
    }
    // Equal bounds put every particle on the bound.
    for (int p = 0; p < 3; ++p) EXPECT_EQ(state.particles[p].position[2], 2.5);
    // Exactly one draw per coordinate: the sequence goes on where placement left it.
    EXPECT_EQ(pso::next_random(), std::rand());
    // Particles beyond the swarm are not touched.
    EXPECT_EQ(state.particles[3].position[0], 0.0);
}

TEST_F(PlacementTest, UniformStaysWithinTheBounds) {
    // The third dimension has a range of 1 at an offset of a million, where rounding in the sum is
    // coarsest.
    set_box(500, {-1.0, 10.0, -1e6}, {1.0, 10.5, -999999.0});
    test_support::problem_data.position_initialization_method = 1;
    pso::seed_random(7);
    pso::initialize_particle_positions(state, test_support::problem_data);
    for (int p = 0; p < 500; ++p)
        for (int d = 0; d < 3; ++d) {
            // A draw of 0 gives the fraction 0 and lands exactly on the lower bound.
            EXPECT_GE(state.particles[p].position[d], test_support::problem_data.lowerbound[d]);
            // The upper bound itself is allowed: the largest draw, 2147483647, divided by
            // 2147483648 rounds to 1 in single precision.
            EXPECT_LE(state.particles[p].position[d], test_support::problem_data.upperbound[d]);
        }
}

struct LatinCase {
    int particles;
    std::vector<double> fractions;  // the levels every dimension must use once each
};

TEST_F(PlacementTest, LatinHypercubeUsesEveryLevelOncePerDimension) {
    const LatinCase cases[] = {
        {5, {0.0, 0.25, 0.5, 0.75, 1.0}},
        {2, {0.0, 1.0}},
        {3, {0.0, 0.5, 1.0}},
    };
    for (const LatinCase& c : cases) {
        SCOPED_TRACE(c.particles);
        // Range 4 keeps every level times the range exact.
        set_box(c.particles, {-2.0, 10.0, 0.0}, {2.0, 14.0, 4.0});
        test_support::problem_data.position_initialization_method = 2;
        pso::seed_random(99);
        const std::string out =
            test_support::printed_by([] { pso::initialize_particle_positions(state, test_support::problem_data); });
        EXPECT_EQ(out, "\nLatin hypercube seed generator");
        for (int d = 0; d < 3; ++d) {
            // A multiset keeps repeated levels, so a level used twice and another left out cannot
            // pass for the full list.
            std::multiset<double> used;
            for (int p = 0; p < c.particles; ++p)
                used.insert((state.particles[p].position[d] - test_support::problem_data.lowerbound[d]) / 4.0);
            // With 5 particles in the first dimension, level 0.25 is placed at 0.25 * 4 - 2 = -1,
            // and (-1 + 2) / 4 gives back exactly 0.25.
            EXPECT_EQ(used, std::multiset<double>(c.fractions.begin(), c.fractions.end())) << "dimension " << d;
        }
    }
}

TEST_F(PlacementTest, LatinHypercubeShufflesForwardDimensionByDimension) {
    constexpr int n = 6;
    constexpr int dims = 3;
    // The ranges 5, 3 and 1 differ, so a permutation applied to the wrong dimension gives other
    // positions.
    set_box(n, {-1.0, 0.0, 100.0}, {4.0, 3.0, 101.0});
    test_support::problem_data.position_initialization_method = 2;
    pso::seed_random(2024);
    test_support::printed_by([] { pso::initialize_particle_positions(state, test_support::problem_data); });

    // Replays the shuffle with rand(): one full permutation for each dimension, finished before
    // the next dimension draws anything. Drawing particle by particle would use the same numbers
    // in another order and give other positions.
    std::srand(2024);
    int stratum[n][dims];
    for (int d = 0; d < dims; ++d) {
        int permutation[n];
        for (int q = 0; q < n; ++q) permutation[q] = q + 1;
        for (int q = 0; q < n; ++q) {
            // Picks from the entries not yet settled, q to n - 1. The last step can only pick
            // itself, since any number modulo 1 is 0, but it still draws, so each dimension takes
            // 6 draws and the three take 18.
            const int k = q + std::rand() % (n - q);
            std::swap(permutation[q], permutation[k]);
        }
        for (int q = 0; q < n; ++q) stratum[q][d] = permutation[q];
    }
    for (int p = 0; p < n; ++p)
        for (int d = 0; d < dims; ++d) {
            // Strata 1 to 6 map to the levels 0 to 1 in steps of 0.2, with both bounds included.
            // Stratum 3 gives 0.4, which is 0.4 * 5 - 1 = 1 in the first dimension.
            const double level = (stratum[p][d] - 1) / static_cast<double>(n - 1);
            const double range = test_support::problem_data.upperbound[d] - test_support::problem_data.lowerbound[d];
            EXPECT_EQ(state.particles[p].position[d], level * range + test_support::problem_data.lowerbound[d])
                << "particle " << p << " dimension " << d;
        }
    EXPECT_EQ(pso::next_random(), std::rand());
}

TEST_F(PlacementTest, LatinHypercubeWithOneParticleSitsOnTheLowerBound) {
    set_box(1, {-3.0, 5.0}, {3.0, 6.0});
    test_support::problem_data.position_initialization_method = 2;
    pso::seed_random(5);
    test_support::printed_by([] { pso::initialize_particle_positions(state, test_support::problem_data); });
    // With one particle the divisor n - 1 of the level would be zero. The position must be the
    // lower bound and not NaN.
    EXPECT_EQ(state.particles[0].position[0], -3.0);
    EXPECT_EQ(state.particles[0].position[1], 5.0);
    // The shuffle still draws once per dimension.
    std::srand(5);
    // Skips the two draws, one for each dimension, that the shuffle makes even with nothing to
    // swap.
    std::rand();
    std::rand();
    EXPECT_EQ(pso::next_random(), std::rand());
}

TEST_F(PlacementTest, LatinHypercubeOnEqualBoundsPutsEveryParticleOnTheBound) {
    set_box(4, {1.5, 0.0}, {1.5, 1.0});
    test_support::problem_data.position_initialization_method = 2;
    pso::seed_random(3);
    test_support::printed_by([] { pso::initialize_particle_positions(state, test_support::problem_data); });
    // The range is zero, so whatever level the shuffle gives a particle adds nothing to the bound.
    for (int p = 0; p < 4; ++p) EXPECT_EQ(state.particles[p].position[0], 1.5);
}

TEST_F(PlacementTest, FileFieldsAreConvertedOneByOne) {
    set_box(3, {0.0, 0.0, 0.0}, {1.0, 1.0, 1.0});
    use_position_file(
        "1.5,-2,3e2\n"
        "0.25, 7,  -8.5, 99, 100\n"      // spaces after commas, extra fields
        " 12 ,\t-0x1p-2\t, 4.75 \r\n"      // white space around the numbers, hexadecimal
        "9,9,9\n");                      // extra line
    const std::string out =
        test_support::printed_by([] { pso::initialize_particle_positions(state, test_support::problem_data); });
    EXPECT_EQ(out, "\nposition init filename = >positions.txt<");
    // 3e2 reads as 300, and -0x1p-2 is minus 1 times 2 to the power -2, or -0.25. All nine numbers
    // are exact in binary, which allows comparison without a tolerance.
    const double expected[3][3] = {{1.5, -2.0, 300.0}, {0.25, 7.0, -8.5}, {12.0, -0.25, 4.75}};
    for (int p = 0; p < 3; ++p)
        for (int d = 0; d < 3; ++d) EXPECT_EQ(state.particles[p].position[d], expected[p][d]) << p << "," << d;
    // Coordinates outside the bounds are kept as they stand.
    EXPECT_EQ(state.particles[0].position[2], 300.0);
}

TEST_F(PlacementTest, FileIsReadFromItsStartAtEveryCall) {
    set_box(2, {0.0}, {1.0});
    use_position_file("4\n5\n");
    test_support::printed_by([] { pso::initialize_particle_positions(state, test_support::problem_data); });
    state.particles[0].position[0] = -1;
    state.particles[1].position[0] = -1;
    test_support::printed_by([] { pso::initialize_particle_positions(state, test_support::problem_data); });
    EXPECT_EQ(state.particles[0].position[0], 4.0);
    EXPECT_EQ(state.particles[1].position[0], 5.0);
}

TEST_F(PlacementTest, FileLastLineMayLackItsNewline) {
    set_box(2, {0.0, 0.0}, {1.0, 1.0});
    use_position_file("1,2\n3,4");
    test_support::printed_by([] { pso::initialize_particle_positions(state, test_support::problem_data); });
    // The second particle comes from the line without a newline, so the end of the file has to end
    // a line as well.
    EXPECT_EQ(state.particles[1].position[0], 3.0);
    EXPECT_EQ(state.particles[1].position[1], 4.0);
}

struct MalformedCase {
    const char* what;
    std::string text;
    int particles;
    int dimensions;
    int faulty_line;  // 0: the file is sound
};

// Two characters and 93 digits make 95, the longest field accepted, and the next string is one
// longer and refused. Both must be defined before the table below, which copies them while the
// globals are initialized in order.
const std::string field_95 = "1." + std::string(93, '5');
const std::string field_96 = "1." + std::string(94, '5');

// Lines count from 1, and a missing line is reported under the number it would have had: two lines
// for 3 particles give 3. Faults count only within the first lines, one per particle, and within
// the first fields, one per dimension. What lies beyond them may be empty, too long or not a
// number.
const MalformedCase malformed_cases[] = {
    {"complete file", "1,2\n3,4\n", 2, 2, 0},
    {"no lines", "", 2, 2, 1},
    {"fewer lines than particles", "1,2\n3,4\n", 3, 2, 3},
    {"empty line among the first lines", "1,2\n\n3,4\n", 3, 2, 2},
    {"empty line in one dimension", "1\n\n3\n", 3, 1, 2},
    {"empty line after the first lines", "1,2\n3,4\n\n", 2, 2, 0},
    {"fewer fields than dimensions", "1,2,3\n4,5\n", 2, 3, 2},
    {"only one field", "1\n", 1, 2, 1},
    {"empty last field", "1,\n", 1, 2, 1},
    {"field of white space", "1, \t\n", 1, 2, 1},
    {"text after a number", "0,1\n1,2x\n", 2, 2, 2},
    {"text before a number", "x1,2\n", 1, 2, 1},
    {"two numbers in a field", "1 2,3\n", 1, 2, 1},
    {"nan", "0,1\n0,1\nnan,1\n", 3, 2, 3},
    {"inf", "-inf,1\n", 1, 2, 1},
    {"beyond the largest double", "1,1e400\n", 1, 2, 1},
    {"garbage beyond the dimensions is not read", "1,2,nan,x\n", 1, 2, 0},
    {"trailing comma", "1,2,\n", 1, 2, 0},
    {"field of 95 characters", "0," + field_95 + "\n", 1, 2, 0},
    {"field of 96 characters", "0,1\n0," + field_96 + "\n", 2, 2, 2},
    {"long field beyond the dimensions is ignored", "0,1," + field_96 + "\n", 1, 2, 0},
    {"first fault wins", "1\n\n", 2, 2, 1},
};

TEST_F(PlacementTest, ReadInitialPositionsReportsTheFirstFaultyLine) {
    for (const MalformedCase& c : malformed_cases) {
        SCOPED_TRACE(c.what);
        write_text("positions.txt", c.text);
        std::FILE* file = std::fopen("positions.txt", "r");
        ASSERT_NE(file, nullptr);
        // Room for one value per particle and dimension. The cast makes the product a size_t
        // before it is computed.
        std::vector<double> table(static_cast<size_t>(c.particles) * c.dimensions, -1.0);
        // Called directly, the reader returns the faulty line, where initialize_particle_positions
        // would end the process. That lets one test go through the whole table.
        EXPECT_EQ(pso::read_initial_positions(file, c.dimensions, c.particles, table.data()), c.faulty_line);
        std::fclose(file);
    }
}

TEST_F(PlacementTest, ReadInitialPositionsTellsTheFirstLineWithMoreValues) {
    const struct {
        std::string text;
        int extra_values_line;
    } cases[] = {
        {"1,2\n3,4\n", 0},
        {"1,2, \n3,4,\n", 0},  // a comma with nothing after it holds no value
        {"1,2\n3,4,5\n5,6,7\n", 2},
        {"1,2\n3,4\n5,6,7\n", 0},  // a line after the particles' is not read
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        write_text("positions.txt", c.text);
        std::FILE* file = std::fopen("positions.txt", "r");
        ASSERT_NE(file, nullptr);
        double table[4];
        // Starts at -1, a value no case expects, so the 0 for a file without extra values has to
        // be written by the reader.
        int extra_values_line = -1;
        // Extra values are not a fault: the return value stays 0 even where the last argument
        // names a line.
        EXPECT_EQ(pso::read_initial_positions(file, 2, 2, table, &extra_values_line), 0);
        EXPECT_EQ(extra_values_line, c.extra_values_line);
        std::fclose(file);
    }
}

TEST_F(PlacementTest, FieldOf95CharactersIsConvertedWhole) {
    write_text("positions.txt", field_95 + "\n");
    std::FILE* file = std::fopen("positions.txt", "r");
    ASSERT_NE(file, nullptr);
    // One particle in one dimension needs a table of a single value.
    double value = 0;
    ASSERT_EQ(pso::read_initial_positions(file, 1, 1, &value), 0);
    std::fclose(file);
    // Compares with a conversion of the full text, so the longest accepted field must give the
    // same double to the last bit.
    EXPECT_EQ(value, std::atof(field_95.c_str()));
}

using PlacementDeathTest = PlacementTest;

TEST_F(PlacementDeathTest, MalformedFileEndsTheRun) {
    set_box(3, {0.0, 0.0}, {1.0, 1.0});
    use_position_file("1,2\n3\n5,6\n");
    // The statement runs in a child process, so the exit leaves the test alive. Only standard
    // error is matched against the pattern, which is why the child first redirects its output
    // there.
    EXPECT_EXIT(
        {
            test_support::print_to_stderr();
            pso::initialize_particle_positions(state, test_support::problem_data);
        },
        testing::ExitedWithCode(1), "\a\nMalformed initial position file, line 2, aborting program\\.\n");
    // The child shares this working directory, so a dump written before the exit would be found
    // here.
    EXPECT_FALSE(fs::exists("pso_init_positions"));
}

TEST_F(PlacementDeathTest, MissingFileEndsTheRun) {
    set_box(1, {0.0}, {1.0});
    // Sets the name by hand because use_position_file would create the file. The name is expected
    // in the output even though opening it fails, so it is printed before the attempt.
    std::strcpy(state.values.posinit_filename, "no_such_file.txt");
    test_support::problem_data.position_initialization_method = 3;
    EXPECT_EXIT(
        {
            test_support::print_to_stderr();
            pso::initialize_particle_positions(state, test_support::problem_data);
        },
        testing::ExitedWithCode(1),
        "position init filename = >no_such_file.txt<\a\nCould not open initialized x_vector data intput file \n");
}

TEST_F(PlacementDeathTest, UnknownMethodEndsTheRunWithoutPlacingOrDumping) {
    // 0 and 4 are the direct neighbours of the valid methods 1 to 3.
    for (const int method : {0, 4, 7, -1}) {
        SCOPED_TRACE(method);
        set_box(2, {0.0}, {1.0});
        test_support::problem_data.position_initialization_method = method;
        // The pattern is anchored at both ends, so the message has to be the whole output. If
        // placement returned, the extra word and the exit code 9 would each fail the check.
        EXPECT_EXIT(
            {
                test_support::print_to_stderr();
                pso::seed_random(1);
                pso::initialize_particle_positions(state, test_support::problem_data);
                // Reached only if the placement returned.
                std::fprintf(stderr, "returned");
                std::exit(9);
            },
            testing::ExitedWithCode(1), "^\nIncorrect particle position initialization selection method, aborting$");
        EXPECT_FALSE(fs::exists("pso_init_positions"));
    }
}

// What the run's start positions writer dumps of the tests' swarm, shown
// to it as a search shows its points.
void dump_placed() {
    // Declared before the run that gets its address, so it is destroyed after it.
    test_support::still_search shown;
    // Copies only the particles in use, which decides how many lines the dump has.
    shown.points.assign(state.particles.get(), state.particles.get() + test_support::problem_data.amount_of_particles);
    test_support::harness_run run(&shown);
    pso::start_positions_writer().particles_placed(run.view);
}

// The placement and what the run's start positions writer then dumps.
void place_and_dump() {
    // Placement has to come first, since the dump copies the positions as they stand in the shared
    // swarm.
    pso::initialize_particle_positions(state, test_support::problem_data);
    dump_placed();
}

TEST_F(PlacementDeathTest, UnwritableDumpEndsTheRunAfterPlacing) {
    set_box(1, {0.0}, {1.0});
    test_support::problem_data.position_initialization_method = 1;
    // A directory under the dump's name makes opening it for writing fail for every user, which
    // removing permissions would not do for root.
    fs::create_directory("pso_init_positions");
    EXPECT_EXIT(
        {
            test_support::print_to_stderr();
            place_and_dump();
        },
        testing::ExitedWithCode(1), "\a\nCould not open data output file for initial particle positions dump\n");
}

TEST_F(PlacementTest, DumpHoldsOneLinePerParticleInSignedExponentForm) {
    set_box(3, {0.0, 0.0}, {1.0, 1.0});
    // The values cover both signs, a zero, a large number and a three-digit exponent. Those
    // outside the box are dumped unchanged, because positions from a file are not moved to the
    // bounds.
    use_position_file("1.5,-2\n0,123456.789\n-0.000125,1e-300\n");
    test_support::printed_by(place_and_dump);
    // Every number has its sign and twelve decimals, and a space follows each one, the last in a
    // line included. 123456.789 becomes +1.234567890000e+05.
    EXPECT_EQ(read_text("pso_init_positions"),
              "+1.500000000000e+00 -2.000000000000e+00 \n"
              "+0.000000000000e+00 +1.234567890000e+05 \n"
              "-1.250000000000e-04 +1.000000000000e-300 \n");
}

TEST_F(PlacementTest, DumpIsRewrittenAfterEveryPlacementMethod) {
    // Longer than the 21 bytes of the new dump, so a file overwritten without being emptied first
    // would keep a visible tail.
    write_text("pso_init_positions", "stale content that is longer than the dump\n");
    // With both bounds at 2 the position does not depend on any draw, so one expected text serves
    // both methods and no seed is needed.
    set_box(1, {2.0}, {2.0});
    for (const int method : {1, 2}) {
        SCOPED_TRACE(method);
        test_support::problem_data.position_initialization_method = method;
        test_support::printed_by(place_and_dump);
        EXPECT_EQ(read_text("pso_init_positions"), "+2.000000000000e+00 \n");
        // The first method has to replace an existing file, and after this removal the second has
        // to create one.
        fs::remove("pso_init_positions");
    }
}

}  // namespace
