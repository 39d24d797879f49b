// Fuzz target: the result file reader of problem 21. The bytes are a result
// file: its first line as the program reads it (80 characters, and one more
// to tell whether the limit cut the answer) must give what the text itself gives, and a value, when there is one, is a
// number.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "fuzz_support.h"
#include "problems/external_evaluator.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Exactly the bytes and their terminator, so that a read past them is caught.
    std::vector<char> text(data, data + size);
    text.push_back('\0');
    double value = 0;
    const bool from_text = pso::parse_result_line(text.data(), value);
    if (from_text && (std::isnan(value) || value == -HUGE_VAL)) fuzz::broken("NaN or minus infinity taken as a value");

    std::FILE* file = fuzz::stream_over(data, size);
    char line[pso::ANSWER_LINE_LENGTH + 1];
    const bool from_file = std::fgets(line, sizeof line, file) != nullptr;
    std::fclose(file);
    double value_from_file = 0;
    if (from_file && pso::parse_result_line(line, value_from_file) != from_text)
        fuzz::broken("the line as read and the whole text disagree");
    if (from_file && from_text && value_from_file != value)
        fuzz::broken("the line as read and the whole text give different values");
    return 0;
}
