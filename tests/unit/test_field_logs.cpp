// The COCO and IOHprofiler writers fed the schedule of the worked example
// that the field's own loggers wrote: every file is compared whole.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "run/coco_log.h"
#include "run/ioh_log.h"

namespace {

namespace fs = std::filesystem;

// Replays a fixed two-run schedule through the COCO and IOHprofiler writers and compares their
// output with stored files. The schedule supplies the improving gaps, points_from recovers the
// search points from the stored COCO files, and feed hands the same evaluations to both writers
// inside the fixture's temporary folder. A second test edits copies of the stored logger files and
// requires the expected ones to result, so the accepted differences are spelled out in code. The
// last test covers file names alone.
const fs::path data = fs::path(PSO_TEST_DATA) / "field_formats";

// Binary mode keeps line endings as stored, so comparisons are byte for byte. A file that cannot
// be opened gives an empty string.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct improvement {
    long long evaluation;
    double gap;
};

struct scheduled_run {
    pso::field_run run;
    std::vector<improvement> improvements;
};

// Within a run the evaluations must rise strictly, start at 1 and stay within the budget: feed
// looks only at the next entry, so one it passed over would block all later ones.
const std::vector<scheduled_run> schedule = {
    {{1, 79.48}, {{1, 25}, {3, 16}, {7, 8}, {20, 4}, {60, 2.5}}},
    {{2, 394.48},
     {{1, 12}, {3, 3.5}, {6, 0.8}, {10, 0.25}, {15, 0.04}, {21, 6e-3}, {28, 7e-4}, {36, 2e-5}, {45, 3e-7}, {55, 4e-9}}},
};
constexpr long long budget = 100;

// The points of each run's evaluations, as the COCO files show them.
std::vector<std::map<long long, std::vector<double>>> points_from(const std::vector<fs::path>& files) {
    // Indexed by run, then by evaluation number. The run index restarts at 0 for each file, so
    // rows of the same run merge across files, and a later file overwrites an evaluation already
    // present.
    std::vector<std::map<long long, std::vector<double>>> points;
    for (const fs::path& file : files) {
        std::istringstream lines(read_text(file));
        std::string line;
        std::size_t run = 0;
        bool seen_data = false;
        while (std::getline(lines, line)) {
            if (line.starts_with("%")) {
                // Only a header that follows data rows opens a new run; the first header leaves
                // the index at 0, and consecutive header lines count once.
                if (seen_data) ++run;
                seen_data = false;
                continue;
            }
            seen_data = true;
            std::istringstream fields(line);
            long long evaluation;
            std::string skip;
            double x1, x2;
            fields >> evaluation >> skip >> skip >> skip >> skip >> x1 >> x2;
            if (points.size() <= run) points.resize(run + 1);
            points[run][evaluation] = {x1, x2};
        }
    }
    return points;
}

class WorkedExample : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so the name has to be a writable array and is copied
        // to folder only afterwards.
        char name[] = "/tmp/field_logs_XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        folder = name;
        fs::create_directories(folder / "coco" / "MyPSO");
        fs::create_directories(folder / "ioh" / "ioh_data");
    }
    void TearDown() override { fs::remove_all(folder); }

    // A fatal assertion here returns from feed only; the calling test still goes on to its
    // comparisons.
    void feed() {
        const fs::path coco_data = data / "coco/MyPSO/data_f1";
        auto points = points_from({coco_data / "bbobexp_f1_DIM2.dat", coco_data / "bbobexp_f1_DIM2.tdat"});
        // The best points at full precision, as IOHexperimenter recorded them.
        points[0][60] = {-0.3796323129915382, -2.605947808018276};
        points[1][55] = {-3.89835597671143, -2.8903545912996944};

        const pso::field_problem sphere{"bbob", "BBOB", 1, "Sphere", 2, true};
        const pso::field_algorithm algorithm{"MyPSO", "made-up two-run example"};
        pso::coco_log coco;
        coco.folder = (folder / "coco/MyPSO").string();
        coco.algorithm = algorithm;
        pso::ioh_log ioh;
        ioh.folder = (folder / "ioh/ioh_data").string();
        ioh.algorithm = algorithm;
        pso::coco_start_problem(coco, sphere);
        pso::ioh_start_problem(ioh, sphere);
        for (std::size_t r = 0; r < schedule.size(); ++r) {
            const scheduled_run& s = schedule[r];
            double best = INFINITY;
            std::size_t next = 0;
            for (long long k = 1; k <= budget; ++k) {
                double gap;
                if (next < s.improvements.size() && s.improvements[next].evaluation == k) {
                    gap = best = s.improvements[next++].gap;
                } else {
                    // The factor runs from 2 to 6, so these evaluations never improve on the best.
                    // In the first run, evaluation 2 gets 25 * 4 = 100 and evaluation 5 gets 16 *
                    // 2 = 32.
                    gap = best * (2 + k % 5);
                }
                const double f = s.run.f_opt + gap;
                std::vector<double> x = {0, 0};
                // Evaluations absent from the COCO files stay at the origin. Without the contains
                // check, operator[] would insert an empty vector and x would lose its two
                // coordinates.
                if (points[r].contains(k)) x = points[r][k];
                ASSERT_TRUE(pso::coco_evaluation(coco, s.run, k, x.data(), f));
                ASSERT_TRUE(pso::ioh_evaluation(ioh, s.run, k, x.data(), f));
            }
            pso::coco_end_run(coco);
            ASSERT_EQ(pso::ioh_end_run(ioh), 0);
        }
        ASSERT_EQ(pso::coco_end_problem(coco), 0);
        ASSERT_EQ(pso::ioh_end_problem(ioh), 0);
    }

    fs::path folder;
};

TEST_F(WorkedExample, EveryFileAsTheLoggersWroteItOrAsExpected) {
    feed();
    const struct {
        const char* written;
        fs::path expected;
    } files[] = {
        {"coco/MyPSO/data_f1/bbobexp_f1_DIM2.dat", data / "coco/MyPSO/data_f1/bbobexp_f1_DIM2.dat"},
        {"coco/MyPSO/data_f1/bbobexp_f1_DIM2.tdat", data / "coco/MyPSO/data_f1/bbobexp_f1_DIM2.tdat"},
        {"coco/MyPSO/bbobexp_f1.info", data / "expected/bbobexp_f1.info"},
        {"ioh/ioh_data/data_f1_Sphere/IOHprofiler_f1_DIM2.dat",
         data / "ioh/ioh_data/data_f1_Sphere/IOHprofiler_f1_DIM2.dat"},
        {"ioh/ioh_data/IOHprofiler_f1_Sphere.json", data / "expected/IOHprofiler_f1_Sphere.json"},
    };
    for (const auto& file : files) EXPECT_EQ(read_text(folder / file.written), read_text(file.expected)) << file.written;
    // Nothing else: no half-written meta file is left behind.
    int count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) ++count;
    // This also catches an output that was never written.
    EXPECT_EQ(count, 5);
}

// The expected files differ from the loggers' only where SOURCES.md says.
TEST_F(WorkedExample, ExpectedFilesDifferFromTheLoggersOnlyAsDocumented) {
    std::string info = read_text(data / "coco/MyPSO/bbobexp_f1.info");
    // The count 15 is the length of the searched text. If the text is absent, replace throws and
    // the test fails.
    info.replace(info.find(", settings = ''"), 15, "");
    EXPECT_EQ(info, read_text(data / "expected/bbobexp_f1.info"));
    std::string json = read_text(data / "ioh/ioh_data/IOHprofiler_f1_Sphere.json");
    const std::string attributes = "\t\"attributes\"";
    json.insert(json.find(attributes), "\t\"run_attributes\": [\"f_opt\"],\n");
    for (const char* instance : {"1", "2"}) {
        // The match runs through the evaluation count, so f_opt lands directly after it in the
        // entry of that instance.
        const std::string run = std::string("{\"instance\": ") + instance + ", \"evals\": 100";
        json.insert(json.find(run) + run.size(), instance[0] == '1' ? ", \"f_opt\": 79.48" : ", \"f_opt\": 394.48");
    }
    // Doubles near 394.48 lie about 5.7e-14 apart, so adding 4e-9 to f_opt and subtracting f_opt
    // again gives 4.000014541816199e-09. Both numbers are 21 characters long.
    json.replace(json.find("3.999999999978018e-09"), 21, "4.000014541816199e-09");
    EXPECT_EQ(json, read_text(data / "expected/IOHprofiler_f1_Sphere.json"));
}

// A stretch of other characters becomes a single underscore: the four in "/../" give one. A name
// with nothing to keep becomes "unnamed" rather than an underscore.
TEST(FieldFileName, KeepsLettersDigitsDashAndUnderscore) {
    EXPECT_EQ(pso::field_file_name("Griewank, two-dimensional form"), "Griewank_two-dimensional_form");
    EXPECT_EQ(pso::field_file_name("runs/../a b"), "runs_a_b");
    EXPECT_EQ(pso::field_file_name("///"), "unnamed");
}

}  // namespace
