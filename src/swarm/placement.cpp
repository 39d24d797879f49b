/*
 * Fills the swarm's start positions by uniform draws, by a shuffled grid or from a text file of
 * coordinates. Both random ways take their numbers from the one shared sequence, so the order of
 * their loops decides which coordinate gets which draw. The file way parses into a table of its
 * own and copies to the particles only once every line has been accepted. Errors end the process
 * inside the stop functions, so the code after such a call can rely on the condition just tested.
 */
#include "swarm/placement.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "run/input_files.h"
#include "run/program_profile.h"
#include "run/records.h"
#include "swarm/random.h"
#include "swarm/swarm_state.h"

namespace pso {
namespace {

// White space counts towards this limit. The buffer in read_initial_positions is one longer for
// the terminator, so the two must change together.
constexpr int max_field_length = 95;

// isspace is defined only for EOF and unsigned char values; without the cast a negative char would
// be out of its range.
bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Empty text counts as blank, and the loop needs no length because the terminator is not white
// space.
bool is_blank(const char* text) {
    while (is_space(*text)) ++text;
    return *text == '\0';
}

// A field that reads whole as one finite number, white space around it
// allowed: "nan", "1e400" or "2x" would put garbage into the swarm.
bool read_coordinate(const char* text, double& value) {
    char* end = nullptr;
    value = std::strtod(text, &end);
    // An empty field converts nothing and leaves `end` at `text`, which is_blank alone would let
    // pass. The x of "2x" fails is_blank, and the infinity strtod makes of 1e400 fails isfinite.
    return end != text && is_blank(end) && std::isfinite(value);
}

// One draw a coordinate, all dimensions of a particle before the next particle: exchanging the
// loops would give other positions for the same seed.
void place_uniformly(particle_record* particles, const problem_record& problem) {
    const int count = problem.amount_of_particles;
    const int dims = problem.problem_dimensions;
    for (int p = 0; p < count; ++p)
        for (int d = 0; d < dims; ++d) particles[p].position[d] = draw_uniform_coordinate(problem, d);
}

// Each dimension gets its own shuffle of the levels 1 to `count`, so along any one dimension no
// two particles share a level.
void place_on_latin_hypercube(particle_record* particles, const problem_record& problem) {
    std::printf("\nLatin hypercube seed generator");
    const int dims = problem.problem_dimensions;
    const int count = problem.amount_of_particles;
    std::vector<int> permutation(count);
    std::vector<int> stratum(static_cast<size_t>(count) * dims);
    for (int d = 0; d < dims; ++d) {
        for (int q = 0; q < count; ++q) permutation[q] = q + 1;
        for (int q = 0; q < count; ++q) {
            // Fisher-Yates: k lies in q .. count - 1, so places before q are settled. The last
            // step can only pick itself but still takes a draw, which makes `count` draws per
            // dimension.
            const int k = q + next_random() % (count - q);
            std::swap(permutation[q], permutation[k]);
        }
        for (int q = 0; q < count; ++q) stratum[static_cast<size_t>(q) * dims + d] = permutation[q];
    }
    double range[MAX_DIMENSIONS];
    for (int d = 0; d < dims; ++d) range[d] = problem.upperbound[d] - problem.lowerbound[d];
    for (int p = 0; p < count; ++p) {
        for (int d = 0; d < dims; ++d) {
            // A single particle has the one level 0: it starts on the lower bound.
            const double level =
                count > 1 ? (stratum[static_cast<size_t>(p) * dims + d] - 1) / static_cast<double>(count - 1) : 0.0;
            // With 5 particles, strata 1 to 5 give the levels 0, 0.25, 0.5, 0.75 and 1; between
            // bounds -10 and 10 these are -10, -5, 0, 5 and 10, so both bounds are occupied.
            particles[p].position[d] = level * range[d] + problem.lowerbound[d];
        }
    }
}

void place_from_file(swarm_state& swarm, const problem_record& problem) {
    const char* posinit_filename = swarm.values.posinit_filename;
    std::printf("\nposition init filename = >%s<", posinit_filename);
    const input_file opened = open_regular_input(posinit_filename);
    std::FILE* file = opened.file;
    if (file == nullptr) stop_on_missing_position_file(posinit_filename, opened);
    const int dims = problem.problem_dimensions;
    const int count = problem.amount_of_particles;
    std::vector<double> table(static_cast<size_t>(count) * dims);
    int extra_values_line = 0;
    const int faulty_line = read_initial_positions(file, dims, count, table.data(), &extra_values_line);
    // Closed before the result is looked at, so the faulty and the good case share one close.
    std::fclose(file);
    if (faulty_line != 0) stop_on_malformed_position_file(faulty_line);
    // Told once: the file is read again at every repeat.
    if (extra_values_line != 0 && !swarm.extra_values_told) {
        swarm.extra_values_told = true;
        // Flushed first so that the text already printed comes out ahead of the message on stderr.
        std::fflush(stdout);
        std::fprintf(stderr, "\n%s, line %i: more values than the %i dimensions; those after them are ignored\n",
                     posinit_filename, extra_values_line, dims);
    }
    particle_record* particles = swarm.particles.get();
    for (int p = 0; p < count; ++p)
        for (int d = 0; d < dims; ++d) particles[p].position[d] = table[static_cast<size_t>(p) * dims + d];
}

}  // namespace

double draw_uniform_coordinate(const problem_record& problem, int d) {
    // The rounding to float can reach 1: a draw of 2147483647 over 2^31 becomes 1.0f, so the upper
    // bound itself is a possible result.
    const float u = unit_fraction_single();
    return u * (problem.upperbound[d] - problem.lowerbound[d]) + problem.lowerbound[d];
}

int read_initial_positions(std::FILE* file, int dimensions, int particles, double* table, int* extra_values_line) {
    // One extra byte tells a line that is too long from one that just fits.
    char line[MAX_LINE_LENGTH + 3];
    if (extra_values_line != nullptr) *extra_values_line = 0;
    for (int p = 0; p < particles; ++p) {
        // A file with too few lines is reported at the first one absent: 3 lines for 5 particles
        // return 4.
        if (std::fgets(line, sizeof line, file) == nullptr) return p + 1;
        size_t length = std::strlen(line);
        const bool has_newline = length > 0 && line[length - 1] == '\n';
        if (has_newline) line[--length] = '\0';
        // A last line without a newline is accepted, since reading it reaches the end of the file;
        // elsewhere no newline means the buffer was filled before the line ended.
        if (length > MAX_LINE_LENGTH || (!has_newline && !std::feof(file))) return p + 1;
        if (length == 0) return p + 1;
        const char* field = line;
        bool ended_on_comma = false;
        for (int d = 0; d < dimensions; ++d) {
            const char* comma = std::strchr(field, ',');
            const size_t field_length = comma != nullptr ? static_cast<size_t>(comma - field) : std::strlen(field);
            if (field_length > max_field_length) return p + 1;
            // Only the last dimension's field may lack a comma after it; an earlier one without it
            // means too few values.
            if (comma == nullptr && d < dimensions - 1) return p + 1;
            char text[max_field_length + 1];
            std::memcpy(text, field, field_length);
            text[field_length] = '\0';
            if (!read_coordinate(text, table[static_cast<size_t>(p) * dimensions + d])) return p + 1;
            field = comma != nullptr ? comma + 1 : field + field_length;
            ended_on_comma = comma != nullptr;
        }
        // With 2 dimensions "1,2,3" is noted as having extra values, while "1,2," is not, as only
        // blank text follows its last comma.
        if (extra_values_line != nullptr && *extra_values_line == 0 && ended_on_comma && !is_blank(field))
            *extra_values_line = p + 1;
    }
    // Lines beyond the last particle's are not looked at.
    return 0;
}

void initialize_particle_positions(swarm_state& swarm, const problem_record& problem) {
    particle_record* particles = swarm.particles.get();
    // Such a program ignores the problem's method number, even an unknown one.
    if (!running_program().chooses_placement) {
        place_uniformly(particles, problem);
    } else {
        switch (problem.position_initialization_method) {
            case 1: place_uniformly(particles, problem); break;
            case 2: place_on_latin_hypercube(particles, problem); break;
            case 3: place_from_file(swarm, problem); break;
            default: stop_on_placement_method();
        }
    }
}

void stop_on_placement_method() {
    std::printf("\nIncorrect particle position initialization selection method, aborting");
    std::exit(1);
}

void stop_on_missing_position_file(const char* filename, const input_file& attempt) {
    std::printf("\a\nCould not open initialized x_vector data intput file \n");
    report_input_refusal(filename, attempt);
    std::exit(1);
}

// `line` is also the 1-based number of the particle, as each takes one line.
void stop_on_malformed_position_file(int line) {
    std::printf("\a\nMalformed initial position file, line %i, aborting program.\n", line);
    std::exit(1);
}

}  // namespace pso
