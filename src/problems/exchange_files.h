#pragma once
// The exchange files of problem 21: a particle's two file names, the design
// vector's line and how the answer is read from the result's first line.
#include "run/records.h"

namespace pso {

// Characters of the result file's first line that are read.
inline constexpr int ANSWER_LENGTH = 80;

struct exchange_names {
    char design_vector[NAME_LENGTH];
    char result_fitness[NAME_LENGTH];
};

exchange_names names_for(int particle_index);

// too_long: the limit cut the token, so what was read is not the answer;
// minus_infinity: a value no finite one can beat, not a penalty.
enum class result_status { read, missing, no_token, not_a_number, too_long, minus_infinity };

struct answer {
    result_status status;
    char token[ANSWER_LENGTH + 1];
    double value;
};

// What write_design_vector gives for a file it could not open.
inline constexpr int DESIGN_VECTOR_NOT_OPENED = -1;

// 0 once the design vector file is written; DESIGN_VECTOR_NOT_OPENED, or
// why the file could not be written (an errno value).
int write_design_vector(const char* name, int dimensions, const double* position);

// The longest design vector line: a coordinate of "%12.12f " takes at most
// 309 digits, a sign, the point, 12 decimals and the space.
inline constexpr int DESIGN_VECTOR_LINE_LENGTH = MAX_DIMENSIONS * 324 + 2;

// The design vector file's line, newline included, in `text` (of
// DESIGN_VECTOR_LINE_LENGTH characters); its length.
int format_design_vector(char* text, int dimensions, const double* position);

// The console's "x[i] = " lines of one evaluation.
void print_design_vector(int dimensions, const double* position);

// Characters of a first line an answer's reader needs: one past the limit
// tells whether the limit cut a token.
inline constexpr int ANSWER_LINE_LENGTH = ANSWER_LENGTH + 1;

// The answer a first line holds, read by the rules of parse_result_line;
// `line` holds at least ANSWER_LINE_LENGTH characters of it, or all.
answer read_answer_line(const char* line);

// The first token of the result file's first line and its number.
answer read_result(const char* name);

// The console's "answer = " and "f = " lines, then a flush.
void print_answer(const answer& read);

// The value of a result file's first line (as read: at most its first 80
// characters count): its first white-space separated token read as a number
// the way strtod reads it ("1.5abc" gives 1.5, "inf" is a value). False
// when the line holds no token, when no character of the token reads as a
// number ("Error:"), when it reads as NaN or minus infinity, or when the
// token runs on past the 80th character.
bool parse_result_line(const char* text, double& value);

}  // namespace pso
