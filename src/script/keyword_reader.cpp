#include "script/keyword_reader.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace pso {

namespace {

// One read takes at most 9999 characters; a longer line arrives in pieces
// without a newline and so counts as malformed.
constexpr int line_buffer_size = 10000;

// Applies the quote rule in place: a leading double quote is dropped and the
// text ends before the next one, if there is one.
char* string_value(char* value) {
    if (*value != '"') return value;
    ++value;
    if (char* closing = std::strchr(value, '"')) *closing = '\0';
    return value;
}

// One read into `line`. The byte before the buffer's last is cleared first:
// it is written only when the read filled the buffer, which tells a piece of
// a longer line from a whole one even when the text holds NUL bytes.
char* read_piece(char* line, std::FILE* stream) {
    line[line_buffer_size - 2] = '\0';
    return std::fgets(line, line_buffer_size, stream);
}

bool line_goes_on(const char* line) {
    const char last = line[line_buffer_size - 2];
    return last != '\0' && last != '\n';
}

// A comment longer than one read arrives in pieces: the pieces after the
// first belong to the comment too.
void skip_rest_of_line(std::FILE* stream, char* line) {
    while (line_goes_on(line) && read_piece(line, stream) != nullptr) {
    }
}

}  // namespace

int read_script(std::FILE* stream, const char* keyword_list, const char* type_letters,
                std::initializer_list<void*> destinations) {
    int result = -1;
    char line[line_buffer_size];
    while (read_piece(line, stream) != nullptr) {
        char* start = line;
        while (is_space(*start)) ++start;
        if (*start == '\0') continue;
        if (*start == '#') {
            skip_rest_of_line(stream, line);
            continue;
        }

        char* equals = std::strchr(start, '=');
        if (equals == nullptr) return -1;
        char* keyword_end = equals;
        while (keyword_end > start && is_space(keyword_end[-1])) --keyword_end;
        const std::string_view keyword(start, keyword_end - start);

        char* value = equals + 1;
        while (is_space(*value)) ++value;
        const std::size_t length = std::strlen(value);
        if (length < 2 || value[length - 1] != '\n') return -1;
        value[length - 1] = '\0';
        // A script saved with CR LF line ends: the CR ends the line too.
        if (value[length - 2] == '\r') value[length - 2] = '\0';

        const char* list = keyword_list;
        auto destination = destinations.begin();
        for (const char* letter = type_letters; *letter != '\0' && destination != destinations.end();
             ++letter, ++destination) {
            while (*list == ' ') ++list;
            const char* name_end = list;
            while (*name_end != '\0' && *name_end != ' ') ++name_end;
            const std::string_view name(list, name_end - list);
            list = name_end;
            if (name.empty() || name != keyword) continue;

            result = 1;
            switch (*letter) {
            case 'i':
                *static_cast<int*>(*destination) = std::atoi(value);
                break;
            case 'f':
            case 'e':
                *static_cast<double*>(*destination) = std::atof(value);
                break;
            case 's':
                std::strcpy(static_cast<char*>(*destination), string_value(value));
                break;
            case 'p': {
                const char* text = string_value(value);
                const std::size_t size = std::strlen(text) + 1;
                char* copy = static_cast<char*>(std::malloc(size));
                if (copy == nullptr) return -1;
                std::memcpy(copy, text, size);
                *static_cast<char**>(*destination) = copy;
                break;
            }
            default:
                std::printf("Bad type definition");
                return -1;
            }
            break;
        }
    }
    return result;
}

}  // namespace pso
