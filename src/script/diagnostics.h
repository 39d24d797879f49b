#pragma once
// Warnings about the script, each with the line it concerns, for the start of
// a run and for --check. They come from a pass of their own over the script
// text: the keyword reader alone sets values, so a warning never changes
// what a run does or prints on standard output.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace pso {

struct diagnostic {
    int line;  // 0 when no one line is concerned
    std::string text;
    bool fatal;  // the run stops on it
};

// A well-formed entry as the reader takes it: the value without its line end.
struct script_entry {
    int line;
    std::string keyword;
    std::string value;
};

struct script_scan {
    std::vector<script_entry> entries;  // of the keywords the program knows
    std::vector<diagnostic> diagnostics;
    bool malformed = false;  // a line the reader refuses, so every keyword fails

    // The entry that the reader keeps for `keyword` (its last), or nullptr.
    const script_entry* last_entry(std::string_view keyword) const;
    // The line of that entry, or 0.
    int line_of(std::string_view keyword) const;
    // "keyword = value" as that entry writes it ("keyword = ?" without one).
    std::string as_written(std::string_view keyword) const;
};

// The lines of the script: lines the reader refuses, keywords that are
// unknown, repeated or missing, values that do not read as their type.
script_scan scan_script(std::string_view text);

// "script2:LINE: text" (or "script2: text" without a line).
std::string format_diagnostic(const diagnostic& d);

void print_diagnostics(const std::vector<diagnostic>& diagnostics, std::FILE* out = stderr);

// The whole text of an open script; the stream is rewound after.
std::string read_script_text(std::FILE* script);

}  // namespace pso
