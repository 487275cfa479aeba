// Every kind of experiment pinned to a reference computed independently,
// draw for draw: each sweep's averaged convergence points, and an Average
// Activity on a lattice with active recruitment, with the final random state.
// Each reference comes with its own command line, which is run as written.

#include <gtest/gtest.h>

#include <cstdlib>

#include "CliTestSupport.h"

using namespace clitest;
using lexidrift::cli::ExperimentCommand;

namespace {

// Runs recorded experiment commands again and compares the CSV they print with the recorded one,
// row by row and then by summary. The test parameter is a fixture name that leads to both the
// command and its reference. Words splits the command line and the '#' lines, Cells splits data
// rows, and Field takes single values out of the reference's closing summary. The reference's
// header row decides whether a case is treated as a sweep or as an average activity run.
std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// "key=value" fields of a '#' line.
std::string Field(const std::string& line, const std::string& key) {
    // The "=" is part of the prefix, so a longer key that merely starts with `key` does not match.
    for (const auto& w : Words(line))
        if (w.rfind(key + "=", 0) == 0) return w.substr(key.size() + 1);
    return "";
}

std::vector<std::string> Cells(const std::string& row) {
    std::vector<std::string> cells;
    std::stringstream s(row);
    for (std::string c; std::getline(s, c, ',');) cells.push_back(c);
    return cells;
}

class GoldenExperiment : public ::testing::TestWithParam<std::string> {};

TEST_P(GoldenExperiment, MatchesTheReference) {
    const std::string name = GetParam();
    const auto command = Words(ReadFile(Fixture(name + ".command.txt")));
    // The first two words are the program and its subcommand, and the rest go to Invoke. Splitting
    // is on white space alone, so quotes in a command file would not hold an argument together.
    ASSERT_GE(command.size(), 2u);
    ASSERT_EQ(command[1], "experiment");
    const TResult r = Invoke(ExperimentCommand, std::vector<std::string>(command.begin() + 2, command.end()));
    ASSERT_EQ(r.Code, 0) << r.Err;

    const std::string reference = ReadFile(Fixture(name + ".csv"));
    const auto expected = DataLines(reference);
    const auto got = DataLines(r.Out);
    ASSERT_EQ(got.size(), expected.size());
    const bool sweep = expected.front() == "value,convergence";
    EXPECT_EQ(got.front(), sweep ? "value,convergence" : "iteration,average,percent");
    for (std::size_t i = 1; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i]);
        // Just the first two columns are compared. An activity row's percent is checked through
        // the final value below.
        const auto want = Cells(expected[i]), have = Cells(got[i]);
        ASSERT_GE(have.size(), 2u);
        EXPECT_EQ(have[0], want[0]);
        // The same double, however each side writes it.
        EXPECT_EQ(std::strtod(have[1].c_str(), nullptr), std::strtod(want[1].c_str(), nullptr));
    }
    const std::string summary = CommentLines(reference).back();
    const auto comments = CommentLines(r.Out);
    auto has = [&](const std::string& line) {
        return std::find(comments.begin(), comments.end(), line) != comments.end();
    };
    EXPECT_TRUE(has("# final_seed=" + Field(summary, "final_seed"))) << summary;
    if (sweep) {
        EXPECT_TRUE(has("# points=" + Field(summary, "points"))) << summary;
    } else {
        EXPECT_TRUE(has("# convergence_point=" + Field(summary, "convergence_point"))) << summary;
        // The two sides name this number differently: final_percent in the reference, final_value
        // in our output.
        EXPECT_TRUE(has("# final_value=" + Field(summary, "final_percent"))) << summary;
    }
    EXPECT_EQ(comments.back(), "# complete");
}

INSTANTIATE_TEST_SUITE_P(Reference, GoldenExperiment,
                         ::testing::Values("sweep-population", "sweep-search-space", "sweep-model-size",
                                           "sweep-model-instantiation", "average-activity-lattice-active"),
                         [](const auto& info) {
                             // GoogleTest names take letters, digits and underscores, so
                             // "sweep-model-size" becomes "sweep_model_size".
                             std::string n = info.param;
                             for (char& ch : n)
                                 if (ch == '-') ch = '_';
                             return n;
                         });

}  // namespace
