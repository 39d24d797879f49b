#pragma once
// Runs a program with arguments and keeps both of its output streams apart.
#include <string>

#include "e2e/e2e_support.h"

namespace e2e {

struct Console {
    int exit_status = -1;
    std::string out;
    std::string err;
};

// Runs `program` in `dir` with the shell-quoted `arguments`; the captures
// live outside `dir`, so they never show among its files.
inline Console run_capturing(const WorkDir& dir, const char* program, const std::string& arguments = "") {
    const fs::path out = dir.path().string() + ".out";
    const fs::path err = dir.path().string() + ".err";
    const std::string command = "cd '" + dir.path().string() + "' && '" + program + "' " + arguments +
                                " </dev/null >'" + out.string() + "' 2>'" + err.string() + "'";
    const int status = std::system(command.c_str());
    Console c;
    c.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    c.out = read_file(out);
    c.err = read_file(err);
    fs::remove(out);
    fs::remove(err);
    return c;
}

// Every file of `dir` with its contents.
inline std::map<std::string, std::string> snapshot(const WorkDir& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        files[entry.path().filename().string()] = read_file(entry.path());
    return files;
}

}  // namespace e2e
