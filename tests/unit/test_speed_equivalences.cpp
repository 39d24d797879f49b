// The shortcuts taken for speed must give exactly what the plain C library
// routes give: the random sequence, the fixed-point text and the history
// copies.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "run/fixed_format.h"
#include "run/records.h"
#include "run/traces.h"
#include "swarm/random.h"

namespace {

// Runs a fast route and a plain route on the same input and demands equal results. Random draws
// are compared with std::rand after the same seed, formatted text with snprintf, and a history
// copy made through the index with one made by scanning the file. The generator and the history
// file are shared by the whole process, so the tests that use them seed or install their own
// first, and the history test detaches its file before closing it.
TEST(SpeedEquivalence, OwnGeneratorReproducesStdRandOverMillionsOfDraws) {
    // The comma expression seeds once and reads the flag again, so a flag that becomes true only
    // through seeding passes too.
    ASSERT_TRUE(pso::use_own_generator || (pso::seed_random(1), pso::use_own_generator))
        << "the C library's generator is not the additive feedback generator";
    // The seeds include zero, both sides of 2^31 and the largest 32-bit value, where signed and
    // unsigned handling of a seed would differ.
    for (const unsigned seed : {0u, 1u, 1234u, 2147483647u, 2147483648u, 4294967295u}) {
        pso::seed_random(seed);
        std::srand(seed);
        // Counted instead of asserted per draw, so a diverging sequence gives one failure per seed
        // and not millions.
        long mismatches = 0;
        for (long i = 0; i < 4000000; ++i)
            if (pso::next_random() != std::rand()) ++mismatches;
        EXPECT_EQ(mismatches, 0) << "seed " << seed;
    }
}

TEST(SpeedEquivalence, BulkFractionsAreTheSingleDrawsInOrder) {
    for (const int count : {1, 2, 255, 1023, 1024, 5000}) {
        pso::seed_random(77);
        std::vector<double> bulk(static_cast<std::size_t>(count) + 3);
        pso::next_random();  // start off a block boundary
        pso::fill_unit_fractions_double(bulk.data(), count);
        // Shows that the bulk call used up exactly count draws: with count 2, this must be the
        // fourth number after the seed.
        const int after = pso::next_random();
        std::srand(77);
        std::rand();
        for (int k = 0; k < count; ++k) ASSERT_EQ(bulk[k], std::rand() / 2147483647.0) << count << " " << k;
        EXPECT_EQ(after, std::rand());
    }
}

void expect_same_as_printf(double value) {
    for (const int decimals : {6, 12}) {
        for (const int width : {0, 24}) {
            // The longest finite double has 309 integer digits; with sign, point and 12 decimals
            // that is 323 characters, so 512 is enough.
            char expected[512];
            std::snprintf(expected, sizeof expected, "%*.*f", width, decimals, value);
            char actual[512];
            const std::size_t n = pso::format_fixed(actual, value, decimals, width);
            ASSERT_EQ(std::string(expected), std::string(actual, n))
                << "value " << value << " decimals " << decimals << " width " << width;
        }
    }
}

TEST(SpeedEquivalence, FixedFormatMatchesPrintfOnSpecialAndTieValues) {
    const double specials[] = {0.0, -0.0, 5e-324, -5e-324, 1e-300, 0.0000005, 0.0000015, 0.0000025,
                               0.0078125, -0.0078125, 0.5e-12, 1.5e-12, 2.5e-12, 9007199254740991.0,
                               9007199254740992.0, -9007199254740993.0, 1e300, -1e300, 0.1, -123456.7890125,
                               NAN, -NAN, INFINITY, -INFINITY};
    for (const double v : specials) expect_same_as_printf(v);
    // Exact binary fractions land on the rounding midpoints.
    for (int k = -2000; k <= 2000; ++k)
        for (int e = 1; e <= 45; ++e) expect_same_as_printf(std::ldexp(static_cast<double>(k), -e));
}

TEST(SpeedEquivalence, FixedFormatMatchesPrintfOnABroadSample) {
    std::mt19937_64 bits(2024);
    std::uniform_real_distribution<double> coordinate(-1000.0, 1000.0);
    for (int i = 0; i < 60000; ++i) {
        // Raw 64-bit patterns reach extreme exponents, subnormals and NaNs, which a uniform range
        // of coordinates would hardly ever produce.
        expect_same_as_printf(std::bit_cast<double>(bits()));
        expect_same_as_printf(coordinate(bits));
        expect_same_as_printf(coordinate(bits) * 1e-7);
    }
}

std::string read_stream(std::FILE* f) {
    // A stream just written to must be repositioned before it is read, and the text starts at the
    // beginning.
    std::rewind(f);
    std::string text;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    return text;
}

TEST(SpeedEquivalence, IndexedHistoryCopyEqualsTheScan) {
    std::FILE* history = std::tmpfile();
    ASSERT_NE(history, nullptr);
    pso::history_file = history;
    pso::start_history_index(history);
    // Problems 3 and 5, then a repeated label (problem number 5 left in
    // place), values long enough to be read in several chunks.
    const int labels[] = {3, 3, 5, 5, 5};
    const int repeats[] = {1, 2, 1, 2, 1};
    pso::trace_line last;
    for (int b = 0; b < 5; ++b) {
        pso::write_history_start_marker(labels[b], repeats[b]);
        for (int k = 0; k < 4 + b; ++k) pso::write_history_value(last, (b == 2 && k == 1) ? 1e120 : 10.0 / (k + 1) - b);
        pso::write_history_end_marker(labels[b], repeats[b]);
    }
    // Problem 7 and repeat 3 were never written, so these pairs check labels without a block.
    for (const int problem : {3, 5, 7}) {
        for (const int repeat : {1, 2, 3}) {
            std::FILE* indexed = std::tmpfile();
            std::FILE* scanned = std::tmpfile();
            pso::copy_fitness_history(history, indexed, problem, repeat);
            std::fprintf(scanned, "#--------- Start problem %3i, iteration %4i -------------\n", problem, repeat);
            pso::scan_fitness_history(history, scanned, problem, repeat);
            std::fprintf(scanned, "#--------- End   problem %3i, iteration %4i -------------\n", problem, repeat);
            EXPECT_EQ(read_stream(indexed), read_stream(scanned)) << problem << "&" << repeat;
            std::fclose(indexed);
            std::fclose(scanned);
        }
    }
    // A byte the index does not know of sends the copy back to the scan.
    std::fseek(history, 0, SEEK_END);
    std::fputs("#start#3&1\n     9.000000000000\n#end#3&1\n", history);
    std::FILE* copy = std::tmpfile();
    pso::copy_fitness_history(history, copy, 3, 1);
    // Block 3&1 was given 10, 5, 3.33 and 2.5, so a 9 in its copy can only come from the appended
    // lines.
    EXPECT_NE(read_stream(copy).find("9.000000000000"), std::string::npos);
    std::fclose(copy);
    pso::start_history_index(nullptr);
    pso::history_file = nullptr;
    std::fclose(history);
}

}  // namespace
