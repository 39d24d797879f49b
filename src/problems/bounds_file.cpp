/*
 * Turns a text file of "lower upper" pairs, one per dimension, into two parallel arrays. Each line
 * is split in place, classified as skipped, bounds or faulty, and stored only in the second case;
 * reading stops at the first fault. A fault travels back as a nonzero line number with a dimension
 * count of zero, which the loader turns into a message and program exit.
 */
#include "problems/bounds_file.h"

#include <sys/types.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "problems/catalogue.h"
#include "problems/suite.h"
#include "run/input_files.h"
#include "run/program_profile.h"

namespace pso {

namespace {

// isspace is undefined for negative values other than EOF, which bytes above 127 become where char
// is signed.
bool is_blank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// The next white-space separated token of `line` from `at`, cut off in
// place; nullptr when none is left.
char* next_token(char*& at) {
    while (*at != '\0' && is_blank(*at)) ++at;
    if (*at == '\0') return nullptr;
    char* token = at;
    while (*at != '\0' && !is_blank(*at)) ++at;
    // Stepping past the new terminator lets the next call resume there; at the line's end the
    // cursor stays put, so that call returns nullptr.
    if (*at != '\0') *at++ = '\0';
    return token;
}

// A whole token read as a finite number.
bool read_finite(const char* token, double& value) {
    char* end = nullptr;
    value = std::strtod(token, &end);
    // Refuses "5x" for its leftover text and "1e999" because strtod overflows to infinity.
    return end != token && *end == '\0' && std::isfinite(value);
}

enum class line_kind { skipped, bounds, faulty };

line_kind read_line(char* line, double& lower, double& upper) {
    // Only a '#' in the first column marks a comment: " # note" splits into two tokens and is
    // faulty.
    if (line[0] == '#') return line_kind::skipped;
    char* at = line;
    char* first = next_token(at);
    if (first == nullptr) return line_kind::skipped;
    char* second = next_token(at);
    if (second == nullptr || next_token(at) != nullptr) return line_kind::faulty;
    if (!read_finite(first, lower) || !read_finite(second, upper) || !(lower < upper)) return line_kind::faulty;
    // A span beyond the largest double makes every placement draw inf or nan.
    if (!std::isfinite(upper - lower)) return line_kind::faulty;
    return line_kind::bounds;
}

}  // namespace

// Both arrays need room for max_dimensions values.
bounds_reading read_bounds_file(std::FILE* file, int max_dimensions, double* lower, double* upper) {
    bounds_reading reading{0, 0};
    char* line = nullptr;
    std::size_t capacity = 0;
    int line_number = 0;
    ssize_t length;
    while ((length = getline(&line, &capacity, file)) != -1) {
        ++line_number;
        // A NUL byte would hide the rest of its line from the reader.
        if (std::memchr(line, '\0', static_cast<std::size_t>(length)) != nullptr) {
            reading.fault_line = line_number;
            break;
        }
        double low = 0;
        double high = 0;
        const line_kind kind = read_line(line, low, high);
        if (kind == line_kind::skipped) continue;
        // Skipped lines never reach the capacity check, so comments may follow the last permitted
        // pair, while one more pair is a fault rather than a write past the arrays.
        if (kind == line_kind::faulty || reading.dimensions == max_dimensions) {
            reading.fault_line = line_number;
            break;
        }
        lower[reading.dimensions] = low;
        upper[reading.dimensions] = high;
        ++reading.dimensions;
    }
    std::free(line);
    if (reading.fault_line == 0 && reading.dimensions == 0) reading.fault_line = line_number + 1;
    if (reading.fault_line != 0) reading.dimensions = 0;
    return reading;
}

external_bounds_record load_external_bounds(const settings& values) {
    external_bounds_record bounds{};
    if (values.use_external_bounds_file != 1 || !range_has_external_problem(values)) return bounds;
    const char* const bounds_filename = values.bounds_filename;
    const input_file opened = open_regular_input(bounds_filename);
    std::FILE* file = opened.file;
    if (file == nullptr) {
        std::printf("\a\nCould not open bounds file %s, aborting program.\n", bounds_filename);
        report_input_refusal(bounds_filename, opened);
        std::exit(1);
    }
    const bounds_reading reading =
        read_bounds_file(file, running_program().max_dimensions, bounds.lowerbound, bounds.upperbound);
    std::fclose(file);
    if (reading.fault_line != 0) {
        std::printf("\a\nMalformed bounds file %s, line %i, aborting program.\n", bounds_filename, reading.fault_line);
        std::exit(1);
    }
    bounds.dimensions = reading.dimensions;
    return bounds;
}

}  // namespace pso
