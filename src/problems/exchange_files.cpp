/*
 * Writes positions out as text for an evaluator and turns its answers back into numbers. The file
 * writer and the in-memory formatter use the same coordinate format, so both ways of asking carry
 * the same line. Answers meet in read_answer_line, whether they come from a result file or
 * straight from a worker: first_token cuts out the token, then read_number converts it. Failures
 * come back as a status or an error number, for the caller to act on.
 */
#include "problems/exchange_files.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "run/input_files.h"
#include "run/output_check.h"

namespace pso {

exchange_names names_for(int particle_index) {
    exchange_names names;
    std::snprintf(names.design_vector, sizeof names.design_vector, "design_vector%i.txt",
                  particle_index);
    std::snprintf(names.result_fitness, sizeof names.result_fitness, "result_fitness%i.txt",
                  particle_index);
    return names;
}

int write_design_vector(const char* name, int dimensions, const double* position) {
    std::FILE* file = std::fopen(name, "w");
    if (file == nullptr) return DESIGN_VECTOR_NOT_OPENED;
    for (int i = 0; i < dimensions; ++i) std::fprintf(file, "%12.12f ", position[i]);
    std::fprintf(file, "\n");
    int error = flush_error(file);
    // The first error wins; EIO stands in when fclose fails without setting errno, because a 0
    // here would mean success.
    if (std::fclose(file) != 0 && error == 0) error = errno != 0 ? errno : EIO;
    return error;
}

int format_design_vector(char* text, int dimensions, const double* position) {
    int length = 0;
    for (int i = 0; i < dimensions; ++i)
        length += std::snprintf(text + length, DESIGN_VECTOR_LINE_LENGTH - length, "%12.12f ", position[i]);
    text[length++] = '\n';
    text[length] = '\0';
    return length;
}

void print_design_vector(int dimensions, const double* position) {
    for (int i = 0; i < dimensions; ++i) std::printf("\nx[%i] = %f", i, position[i]);
}

namespace {

// The first token of the first line of `text`, as far as ANSWER_LENGTH
// characters of it go; no_token when there is none, too_long when the
// token goes on past them.
result_status first_token(const char* text, char (&token)[ANSWER_LENGTH + 1]) {
    char line[ANSWER_LENGTH + 1];
    int length = 0;
    while (length < ANSWER_LENGTH && text[length] != '\0' && text[length] != '\n') {
        line[length] = text[length];
        ++length;
    }
    line[length] = '\0';
    int end = 0;  // where the token ends in `line`
    // The 80 in the format must match ANSWER_LENGTH. %n also counts skipped leading white space,
    // so `end` is an index into `text` as well as `line`.
    if (std::sscanf(line, "%80s%n", token, &end) != 1) return result_status::no_token;
    const unsigned char next = static_cast<unsigned char>(text[end]);
    // After 3 spaces, a 77-character token ends exactly at 80 and passes if white space or the end
    // follows; a 78-character one is cut there and is too_long.
    if (end == ANSWER_LENGTH && next != '\0' && !std::isspace(next)) return result_status::too_long;
    return result_status::read;
}

// Where strtod reads no character, or reads NaN, there is no value; minus
// infinity is none either.
result_status read_number(const char* token, double& value) {
    char* end = nullptr;
    // An overflow reads as infinity: "1e999" is accepted as a value, while "-1e999" becomes
    // minus_infinity.
    const double number = std::strtod(token, &end);
    if (end == token || std::isnan(number)) return result_status::not_a_number;
    if (std::isinf(number) && number < 0) return result_status::minus_infinity;
    value = number;
    return result_status::read;
}

}  // namespace

answer read_answer_line(const char* line) {
    answer read{};
    read.status = first_token(line, read.token);
    if (read.status == result_status::read) read.status = read_number(read.token, read.value);
    return read;
}

answer read_result(const char* name) {
    answer read{};
    const input_file opened = open_regular_input(name);
    std::FILE* file = opened.file;
    if (file == nullptr) {
        report_input_refusal(name, opened);
        read.status = result_status::missing;
        return read;
    }
    // fgets keeps one place for the terminator, so 81 characters fit and first_token can look at
    // the one after the limit.
    char line[ANSWER_LINE_LENGTH + 1];
    if (std::fgets(line, sizeof line, file) == nullptr) {
        read.status = result_status::no_token;
    } else {
        read = read_answer_line(line);
    }
    std::fclose(file);
    return read;
}

void print_answer(const answer& read) {
    std::printf("\nanswer = %s", read.token);
    std::printf("\nf = %10.10f", read.value);
    std::fflush(stdout);
}

bool parse_result_line(const char* text, double& value) {
    const answer read = read_answer_line(text);
    if (read.status != result_status::read) return false;
    value = read.value;
    return true;
}

}  // namespace pso
