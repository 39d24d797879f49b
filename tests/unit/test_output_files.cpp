// The table of output files: its rows against the keyword table, and the
// writers that hear the frequent events, chosen once per repeat.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "run/output_check.h"
#include "run/output_files.h"
#include "script/script_keywords.h"
#include "support/run_state.h"

namespace {

namespace fs = std::filesystem;

// Every keyword that asks for an output has its row, every row's keyword is
// one the script can set, and every file the run keeps open has a stream,
// a name and a message of its own.
TEST(OutputFiles, TableAgreesWithTheKeywords) {
    std::set<std::string> keywords;
    for (const pso::keyword_description& k : pso::known_keywords()) keywords.insert(k.name);
    std::set<std::string> suffixes;
    std::set<std::string> asked_for;
    for (const pso::output_file& row : pso::output_files) {
        SCOPED_TRACE(row.suffix);
        EXPECT_TRUE(suffixes.insert(row.suffix).second);
        if (row.keyword != nullptr) {
            EXPECT_EQ(keywords.count(row.keyword), 1u);
            EXPECT_NE(row.flag, nullptr);
            // The flag is the member its keyword fills.
            const pso::settings values{};
            EXPECT_EQ(&(values.*row.flag), pso::int_setting(values, row.keyword));
            asked_for.insert(row.keyword);
        }
        if (row.mode == nullptr) {
            EXPECT_NE(row.writer, nullptr);  // its folders are its writer's to make
            continue;
        }
        EXPECT_TRUE(row.open_failure != nullptr || row.kind != nullptr);
        if (!row.per_repeat) {
            EXPECT_NE(row.stream, nullptr);
            EXPECT_NE(row.name, nullptr);
        }
    }
    for (const std::string& k : keywords) {
        if (k.ends_with("_output") && k != "split_history_output") {
            EXPECT_EQ(asked_for.count(k), 1u) << k;
        }
    }
}

class OutputListeners : public testing::Test {
protected:
    void SetUp() override {
        test_support::reset_run_state();
        ASSERT_NE(getcwd(old_dir_, sizeof old_dir_), nullptr);
        std::string templ = (fs::temp_directory_path() / "pso_outputs_XXXXXX").string();
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        dir_ = templ;
        ASSERT_EQ(chdir(dir_.c_str()), 0);
        pso::settings named = test_support::run_settings();
        std::strcpy(named.output_prefix, "run");
        test_support::run_with(named);
        script_ = std::tmpfile();
    }
    void TearDown() override {
        pso::close_run_outputs();
        std::fclose(script_);
        test_support::reset_run_state();
        ASSERT_EQ(chdir(old_dir_), 0);
        fs::remove_all(dir_);
    }

    // The writers that hear every step of a repeat of a run with the flags as set.
    std::vector<pso::output_writer*> step_listeners_of_a_repeat() {
        run_.emplace();
        pso::open_run_outputs(run_->view, script_);
        pso::announce_repeat_started(run_->view);
        EXPECT_EQ(pso::evaluation_listeners.count, 0);
        return {pso::step_listeners.writers, pso::step_listeners.writers + pso::step_listeners.count};
    }

    char old_dir_[PATH_MAX];
    fs::path dir_;
    std::FILE* script_ = nullptr;
    std::optional<test_support::harness_run> run_;
};

TEST_F(OutputListeners, NoTraceNoStepListener) {
    EXPECT_TRUE(step_listeners_of_a_repeat().empty());
    EXPECT_TRUE(fs::exists("run.solution"));
    EXPECT_TRUE(fs::exists("run.parameter"));
    EXPECT_FALSE(fs::exists("run.history"));
}

TEST_F(OutputListeners, TracesListenInTableOrder) {
    test_support::set_run_setting(&pso::settings::history_output, 1);
    test_support::set_run_setting(&pso::settings::diversity_output, 1);
    EXPECT_EQ(step_listeners_of_a_repeat(),
              (std::vector<pso::output_writer*>{&pso::history_writer(), &pso::diversity_writer()}));
    pso::close_run_outputs();
    // The parameter trace is made by every run but listens only when asked.
    test_support::set_run_setting(&pso::settings::parameter_output, 1);
    EXPECT_EQ(step_listeners_of_a_repeat(), (std::vector<pso::output_writer*>{&pso::parameter_writer(),
                                                                               &pso::history_writer(),
                                                                               &pso::diversity_writer()}));
}

TEST_F(OutputListeners, ClosedFilesHaveNoListener) {
    test_support::set_run_setting(&pso::settings::history_output, 1);
    ASSERT_EQ(step_listeners_of_a_repeat().size(), 1u);
    pso::close_run_outputs();
    EXPECT_EQ(pso::step_listeners.count, 0);
    EXPECT_EQ(pso::history_file, nullptr);
}

}  // namespace
