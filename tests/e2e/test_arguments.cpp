// The command line of both programs: the options inform or check and leave a
// previous run's files as they were; anything else is refused with status 2.
#include <gtest/gtest.h>

#include <regex>

#include "e2e/console_run.h"

namespace {

using e2e::Console;
using e2e::Program;
using e2e::WorkDir;

class Arguments : public testing::TestWithParam<Program> {};

INSTANTIATE_TEST_SUITE_P(BothPrograms, Arguments, testing::Values(e2e::lockstep_program, e2e::freerun_program),
                         [](const testing::TestParamInfo<Program>& info) { return std::string(info.param.name); });

// The name a program prints of itself, chosen by the lockstep flag because Program::name is the
// short form. The usage line, the version line and the listing's 'program' entry are compared with
// it exactly.
std::string name_of(const Program& p) { return p.lockstep ? "lockstep_pso" : "freerun_pso"; }

// One real run fills the folder, then the cases run one after another in that same folder and are
// compared with the one snapshot taken before them, so a case that changes a file can make the
// later ones fail too.
TEST_P(Arguments, OptionsLeaveAPreviousRunUntouched) {
    const Program& program = GetParam();
    const std::string usage = "usage: " + name_of(program) + " [-h | --help | --version | --check | --catalogue | --template | --evaluate]\n";
    struct Case {
        std::string arguments;
        int status;
        bool quiet_stdout;  // nothing on standard output
    };
    // Near misses (--helpme, -help), a plain word and two options together, even valid ones, must
    // be refused. --evaluate is the one case with status 0 that prints nothing on standard output,
    // so quiet_stdout cannot be derived from the status.
    const Case cases[] = {
        {"--help", 0, false},     {"-h", 0, false},        {"--version", 0, false}, {"--catalogue", 0, false},
        {"--check", 0, false},    {"--template", 0, false}, {"--helpme", 2, true},  {"-help", 2, true},
        {"''", 2, true},          {"run", 2, true},
        {"--check --help", 2, true}, {"--version --version", 2, true}, {"--evaluate", 0, true},
    };
    WorkDir dir;
    // History files on, so that every kind of output file is there to lose.
    ASSERT_EQ(e2e::run_script(dir, program, e2e::script_with({{"history_output", "1"}})).exit_status, 0);
    const auto before = e2e::snapshot(dir);
    ASSERT_EQ(before.size(), program.lockstep ? 9u : 8u);  // lockstep_pso adds pso_init_positions
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const Console run = e2e::run_capturing(dir, program.path, c.arguments);
        EXPECT_EQ(run.exit_status, c.status);
        // Checked both ways: a refused command line must leave standard output empty, and an
        // accepted one other than --evaluate must print something.
        EXPECT_EQ(run.out.empty(), c.quiet_stdout) << run.out;
        // The usage text holds one line end, so a count of 2 leaves room for exactly one line of
        // explanation ahead of it.
        if (c.status == 2) {
            EXPECT_TRUE(run.err.ends_with(usage)) << run.err;
            EXPECT_EQ(e2e::count_of(run.err, "\n"), 2u) << run.err;
        }
        EXPECT_EQ(e2e::snapshot(dir), before);
    }
}

TEST_P(Arguments, VersionAndHelp) {
    const Program& program = GetParam();
    WorkDir dir;
    const Console version = e2e::run_capturing(dir, program.path, "--version");
    // The whole output has to fit the pattern, so a second line fails. A revision of abc123 gives
    // 'lockstep_pso 1.0.0 (revision abc123)'; an empty one, or one with a space or parenthesis in
    // it, does not fit.
    EXPECT_TRUE(std::regex_match(version.out, std::regex(name_of(program) + R"( 1\.0\.0 \(revision [^ ()]+\)\n)")))
        << version.out;
    const Console help = e2e::run_capturing(dir, program.path, "--help");
    EXPECT_EQ(help.err, "");
    for (const char* needed : {"script2", ".solution", "Exit status", "README", "--check"})
        EXPECT_NE(help.out.find(needed), std::string::npos) << needed;
    EXPECT_TRUE(e2e::file_names(dir).empty());
}

// The listing is read back by a JSON parser; the figures come from the same
// loader the runs use.
TEST_P(Arguments, CatalogueIsOneJsonObject) {
    // The listing goes through a file in the work folder to a Python script, whose first failed
    // assert ends it with a non-zero status and a traceback that the last check prints.
    const Program& program = GetParam();
    WorkDir dir;
    const Console listing = e2e::run_capturing(dir, program.path, "--catalogue");
    ASSERT_EQ(listing.exit_status, 0);
    dir.write("listing.json", listing.out);
    // The Python lists count from 0 and the problems from 1, so p[3] is problem 4, p[20] is
    // problem 21 and k[45] is the 46th keyword. argv[1] is the program's name and argv[2] its
    // max_dimensions, 200 or 1000. Adding a problem, a required keyword or a method means changing
    // the counts and ranges here.
    const std::string check =
        "import json, sys\n"
        "d = json.load(open('listing.json'))\n"
        "p = d['problems']\n"
        "k = d['keywords']\n"
        "assert d['program'] == sys.argv[1] and d['version'] == '1.0.0' and d['revision'], d\n"
        "assert (d['max_dimensions'], d['max_particles'], d['max_repeats']) == (int(sys.argv[2]), 500, 1000)\n"
        "assert [q['number'] for q in p] == list(range(1, 22))\n"
        "assert all(len(q['lower']) == len(q['upper']) == q['dimensions'] for q in p)\n"
        "assert p[3]['name'] == 'six-hump camel back' and p[3]['lower'] == [-3, -2] and p[3]['upper'] == [3, 2]\n"
        "assert p[6]['optimum'] == 0.398 and p[6]['optimum_position'] == [3.142, 2.275]\n"
        "assert p[1]['optimum_position'] is None and p[18]['dimensions'] == 128 and p[13]['tolerance'] == 0.0001\n"
        "assert p[20]['optimum'] is None and p[20]['optimum_position'] is None\n"
        "assert [q['number'] for q in p if 'tolerance_method' in q] == [20, 21]\n"
        "assert p[19]['tolerance_method'] == p[20]['tolerance_method'] == 1\n"
        "assert [x['name'] for x in k if x['required']][0] == 'history_output'\n"
        "assert len([x for x in k if x['required']]) == 46 and k[45]['name'] == 'executable_filename'\n"
        "e = {x['name']: (x['type'], x['required'], x['example']) for x in k}\n"
        "assert e['parallel_evaluations'] == ('i', False, '1') and e['tolerance'] == ('f', True, '0.001')\n"
        "assert all(x['meaning'] and '\\n' not in x['meaning'] for x in k)\n"
        "s, b, m = d['stopping_methods'], d['bounds_methods'], d['modifications']\n"
        "assert [x['code'] for x in s] == [1, 2, 3, 4] and [x['code'] for x in m] == [0, 1, 2, 3, 4]\n"
        "assert s[2]['label'] == 'No improvement within %i steps at a tolerance of %f'\n"
        "assert [x['has_rule'] for x in b] == [True, True, True, False, True]\n"
        "assert m[4]['label'] == 'Reduce inertia and velocity in no improvment after %i iterations'\n"
        "u = {x['name']: x for x in d['suites']}\n"
        "assert [(x['number'], x['name']) for x in d['suites']] == [(0, 'catalogue'), (1, 'bbob')]\n"
        "c, f = u['catalogue'], u['bbob']\n"
        "assert [q['number'] for q in c['problems'] if q['external']] == [21] and not c['script_dimensions']\n"
        "assert [q['number'] for q in c['problems'] if not q['threads']] == [21]\n"
        "assert [(q['name'], q['dimensions']) for q in c['problems']] == [(q['name'], q['dimensions']) for q in p]\n"
        "assert (f['first_problem'], f['last_problem'], f['script_dimensions'], f['least_dimensions']) == (1, 24, True, 2)\n"
        "assert [q['name'] for q in f['problems']] == [x['name'] for x in d['bbob']['functions']]\n"
        "assert all(q['dimensions'] is None and q['threads'] and not q['external'] for q in f['problems'])\n";
    dir.write("check.py", check);
    const Console parsed = e2e::run_capturing(dir, "/usr/bin/python3",
                                              "check.py " + name_of(program) + (program.lockstep ? " 200" : " 1000"));
    EXPECT_EQ(parsed.exit_status, 0) << parsed.err;
}

// --template > script2 gives a script that --check passes without a
// warning and that runs; it holds every keyword the program knows, each
// under a comment line.
TEST_P(Arguments, TemplateReadsBackCleanAndRuns) {
    // Takes the keyword names from --catalogue and looks for each in the template, then compares
    // the counts, so that a keyword on one side alone is found whichever side it is.
    const Program& program = GetParam();
    WorkDir dir;
    const Console written = e2e::run_capturing(dir, program.path, "--template");
    ASSERT_EQ(written.exit_status, 0);
    EXPECT_EQ(written.err, "");
    const std::string catalogue = e2e::run_capturing(dir, program.path, "--catalogue").out;
    // Whatever stands before the keywords is cut off, so that names there are not taken for
    // keywords.
    const std::string keywords = catalogue.substr(catalogue.find("\"keywords\""));
    const std::regex name(R"re(\{"name": "(\w+)")re");
    std::size_t count = 0;
    for (auto k = std::sregex_iterator(keywords.begin(), keywords.end(), name); k != std::sregex_iterator(); ++k) {
        ++count;
        // A name made of word characters needs no escaping in the pattern. For tolerance it asks
        // for a comment line and, directly below it, 'tolerance = ' with a value; the leading line
        // end means that this comment cannot be the template's first line.
        const std::regex entry("\n# [^\n]+\n" + (*k)[1].str() + " = [^\n]+\n");
        EXPECT_TRUE(std::regex_search(written.out, entry)) << (*k)[1];
    }
    EXPECT_EQ(count, e2e::count_of(written.out, " = "));
    // Equal counts would also hold for two empty lists; this lower bound keeps the loop above from
    // passing without checking anything.
    EXPECT_GE(count, 49u);

    dir.write("script2", written.out);
    const Console check = e2e::run_capturing(dir, program.path, "--check");
    EXPECT_EQ(check.exit_status, 0) << check.err;
    // Warnings on the script start with its file name, so its absence means none was given; other
    // text on standard error is allowed here, but not in the run below.
    EXPECT_EQ(check.err.find("script2"), std::string::npos) << check.err;
    const Console run = e2e::run_capturing(dir, program.path);
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_NE(dir.read("run.solution").find("\nConvergence ratio"), std::string::npos);
}

}  // namespace
