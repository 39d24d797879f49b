#pragma once
// The only parser of the script: "keyword = value" lines, found by name and
// converted by type letter (i, f, e, s, p); the last entry of a keyword wins.
// Blank lines and lines whose first visible character is '#' are skipped; a
// carriage return just before a newline ends the line with it.
#include <cstdio>
#include <initializer_list>

namespace pso {

// The white-space class of the C locale, whatever locale the process runs in:
// what the reader skips around keywords and values.
inline bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Reads `stream` from its current position to its end. `keyword_list` holds
// space-separated names, `type_letters` one letter per name and
// `destinations` one address per name. Returns 1 when at least one entry
// matched and no malformed line was met, -1 otherwise.
int read_script(std::FILE* stream, const char* keyword_list, const char* type_letters,
                std::initializer_list<void*> destinations);

}  // namespace pso
