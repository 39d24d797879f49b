#pragma once
// Runs the built programs in a fresh temporary directory and reads back what
// they leave there.
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "program_paths.h"
#include "support/base_script.h"

namespace e2e {

namespace fs = std::filesystem;

using test_support::base_script;

inline std::string script_text(const std::map<std::string, std::string>& entries) {
    std::string text;
    for (const auto& [key, value] : entries) text += key + " = " + value + "\n";
    return text;
}

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void write_file(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

struct RunResult {
    int exit_status = -1;
    std::string console;
};

// A temporary working directory, removed again at the end of the test.
class WorkDir {
public:
    WorkDir() {
        std::string templ = (fs::temp_directory_path() / "pso_e2e_XXXXXX").string();
        if (mkdtemp(templ.data()) == nullptr) std::abort();
        path_ = templ;
    }
    ~WorkDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    WorkDir(const WorkDir&) = delete;
    WorkDir& operator=(const WorkDir&) = delete;

    const fs::path& path() const { return path_; }
    void write(const std::string& name, const std::string& text) const { write_file(path_ / name, text); }
    std::string read(const std::string& name) const { return read_file(path_ / name); }
    bool exists(const std::string& name) const { return fs::exists(path_ / name); }

    // Runs `program` here with no arguments and no input, capturing stdout.
    RunResult run(const char* program) const {
        const fs::path console = path_ / ".console";
        const std::string command = "cd '" + path_.string() + "' && '" + program +
                                    "' </dev/null >'" + console.string() + "' 2>/dev/null";
        RunResult r;
        const int status = std::system(command.c_str());
        r.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.console = read_file(console);
        fs::remove(console);
        return r;
    }

private:
    fs::path path_;
};

// Replaces the number on every "Wall clock time" line, which depends on the machine.
inline std::string mask_wall_clock(const std::string& text) {
    std::string out;
    std::istringstream in(text);
    std::string line;
    bool first = true;
    while (std::getline(in, line)) {
        if (!first) out += '\n';
        first = false;
        const auto at = line.find("Wall clock time");
        if (at != std::string::npos) {
            const auto eq = line.find('=', at);
            if (eq != std::string::npos) line = line.substr(0, eq + 1) + " <masked>";
        }
        out += line;
    }
    if (!text.empty() && text.back() == '\n') out += '\n';
    return out;
}

}  // namespace e2e

// ---------------------------------------------------------------------------
// Additions for the start-up and run tests: the two programs as test
// parameters, a script run in one call, and readers of the counts that the
// solution, history and parameter files show.
// ---------------------------------------------------------------------------
#include <ostream>
#include <set>
#include <vector>

namespace e2e {

struct Program {
    const char* name;
    const char* path;
    bool lockstep;
};

inline const Program lockstep_program{"lockstep", lockstep_pso_path, true};
inline const Program freerun_program{"freerun", freerun_pso_path, false};

inline void PrintTo(const Program& p, std::ostream* os) { *os << p.name; }

using Script = std::map<std::string, std::string>;

// Writes `script` as script2 into `dir` and runs `program` there.
inline RunResult run_script(const WorkDir& dir, const Program& program, const Script& script) {
    dir.write("script2", script_text(script));
    return dir.run(program.path);
}

// The base script with some entries replaced or added.
inline Script script_with(std::initializer_list<std::pair<const std::string, std::string>> changes) {
    Script s = base_script();
    for (const auto& [key, value] : changes) s[key] = value;
    return s;
}

inline std::size_t count_of(const std::string& text, const std::string& needle) {
    std::size_t n = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
    return n;
}

inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// Every name in the directory.
inline std::set<std::string> file_names(const WorkDir& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) names.insert(entry.path().filename().string());
    return names;
}

// The integers that follow `label` wherever it stands, in file order.
inline std::vector<long> numbers_after(const std::string& text, const std::string& label) {
    std::vector<long> numbers;
    for (auto at = text.find(label); at != std::string::npos; at = text.find(label, at + label.size()))
        numbers.push_back(std::strtol(text.c_str() + at + label.size(), nullptr, 10));
    return numbers;
}

// The reals that follow `label` wherever it stands, in file order.
inline std::vector<double> reals_after(const std::string& text, const std::string& label) {
    std::vector<double> numbers;
    for (auto at = text.find(label); at != std::string::npos; at = text.find(label, at + label.size()))
        numbers.push_back(std::strtod(text.c_str() + at + label.size(), nullptr));
    return numbers;
}

// Evaluation counts of the repeat blocks of a solution file.
inline std::vector<long> block_evaluations(const std::string& solution) {
    return numbers_after(solution, "\nAmount of function evaluations = ");
}

// One repeat of the history file: its marker label "P&R" and its value lines.
struct HistoryBlock {
    std::string label;
    std::vector<std::string> values;
};

inline std::vector<HistoryBlock> history_blocks(const std::string& history) {
    std::vector<HistoryBlock> blocks;
    bool open = false;
    for (const std::string& line : lines_of(history)) {
        if (line.rfind("#start#", 0) == 0) {
            blocks.push_back({line.substr(7), {}});
            open = true;
        } else if (line.rfind("#end#", 0) == 0) {
            open = false;
        } else if (open) {
            blocks.back().values.push_back(line);
        }
    }
    return blocks;
}

// Lines of the parameter trace that hold a swarm best position, the dumps
// of the start positions (lockstep_pso) left out.
inline std::vector<std::string> parameter_trace_lines(const std::string& parameter) {
    std::vector<std::string> lines;
    bool in_dump = false;
    for (const std::string& line : lines_of(parameter)) {
        if (line == "Begin initial particle positions dump") in_dump = true;
        else if (line == "End initial particle positions dump") in_dump = false;
        else if (!in_dump) lines.push_back(line);
    }
    return lines;
}

}  // namespace e2e
