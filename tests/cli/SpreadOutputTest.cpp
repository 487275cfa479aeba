// experiment --spread: the table keeps every column and row it has without
// the switch and gains the trials' spread; the same bytes from one process,
// every core and merged shards; and what it refuses. (The figures themselves
// are checked against NumPy in tests/python/test_spread.py.)

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "CliTestSupport.h"
#include "cli/Commands.h"
#include "front/SettingsFlags.h"

namespace lexidrift::cli {
namespace {

using clitest::CommentLines;
using clitest::DataLines;
using clitest::Invoke;
using clitest::ReadFile;
using clitest::TResult;

std::string Folder(const std::string& name) {
    const std::filesystem::path folder = clitest::TempPath("spread-" + name);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder.string();
}

TArgs With(TArgs args, const TArgs& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::stringstream in(line);
    for (std::string f; std::getline(in, f, ',');) fields.push_back(f);
    if (!line.empty() && line.back() == ',') fields.emplace_back();
    return fields;
}

const char* const SweepSpreadColumns =
    "value,convergence,trials,level_mean,level_sd,level_se,level_ci_low,level_ci_high,level_median,level_q1,"
    "level_q3,converged,not_converged,convergence_mean,convergence_sd,convergence_se,convergence_ci_low,"
    "convergence_ci_high,convergence_median,convergence_q1,convergence_q3";

struct TKindCase {
    const char* Name;
    TArgs Args;
    int Points;
    int Trials;
};

const TKindCase Kinds[] = {
    {"average activity", {"--population", "120", "--trials", "4", "--experiment-max-iterations", "30", "--seed", "5"},
     1, 4},
    {"average activity on a lattice, weak halting",
     {"--network", "lattice", "--lattice-width", "12", "--lattice-height", "9", "--radius", "2", "--recruitment",
      "active", "--halting", "weak", "--trials", "3", "--experiment-max-iterations", "25", "--noise-tolerance", "10"},
     1, 3},
    {"population", {"--parameter", "population", "--initial", "40", "--step", "60", "--points", "3", "--trials", "5",
                    "--experiment-max-iterations", "40", "--search-space-size", "120", "--model-size", "4",
                    "--noise-tolerance", "10", "--seed", "0x2a"},
     3, 5},
    {"model size, one trial", {"--parameter", "model-size", "--initial", "3", "--step", "4", "--points", "2",
                               "--trials", "1", "--experiment-max-iterations", "40", "--population", "150",
                               "--search-space-size", "120", "--noise-tolerance", "10", "--seed", "9"},
     2, 1},
};

// The trials file's rows of each point: (converged, level).
std::map<int, std::vector<std::pair<bool, double>>> TrialsByPoint(const std::string& text) {
    std::map<int, std::vector<std::pair<bool, double>>> points;
    const auto lines = DataLines(text);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const auto f = Fields(lines[i]);
        points[std::stoi(f[0])].emplace_back(f[4] == "yes", std::stod(f[6]));
    }
    return points;
}

// Each row of the table with --spread begins with the row without it, and
// the '#' lines differ only in the command that they record.
void ExpectTheTableKept(const std::string& plain, const std::string& spread) {
    const auto plainRows = DataLines(plain), spreadRows = DataLines(spread);
    ASSERT_EQ(plainRows.size(), spreadRows.size());
    for (std::size_t i = 0; i < plainRows.size(); ++i)
        EXPECT_EQ(spreadRows[i].rfind(plainRows[i] + ",", 0), 0u) << spreadRows[i];
    auto plainNotes = CommentLines(plain), spreadNotes = CommentLines(spread);
    ASSERT_EQ(plainNotes.size(), spreadNotes.size());
    EXPECT_EQ(spreadNotes[1], plainNotes[1] + " \"--spread\"");
    plainNotes.erase(plainNotes.begin() + 1);
    spreadNotes.erase(spreadNotes.begin() + 1);
    EXPECT_EQ(plainNotes, spreadNotes);
}

TEST(SpreadOutput, TheTableKeepsItsColumnsAndGainsTheTrialsSpread) {
    for (const auto& kind : Kinds) {
        SCOPED_TRACE(kind.Name);
        for (const char* streams : {"sequential", "per-trial"}) {
            SCOPED_TRACE(streams);
            const TArgs args = With(kind.Args, {"--streams", streams});
            const std::string folder = Folder("kinds");
            const TResult plain = Invoke(ExperimentCommand, args);
            ASSERT_EQ(plain.Code, ExitOk) << plain.Err;
            const std::string trials = folder + "/trials.csv";
            const TResult spread = Invoke(ExperimentCommand, With(args, {"--spread", "--output", folder + "/t.csv",
                                                                         "--trials-output", trials}));
            ASSERT_EQ(spread.Code, ExitOk) << spread.Err;
            const std::string table = ReadFile(folder + "/t.csv");
            ExpectTheTableKept(plain.Out, table);
            const auto byPoint = TrialsByPoint(ReadFile(trials));
            ASSERT_EQ(byPoint.size(), static_cast<std::size_t>(kind.Points));

            const auto rows = DataLines(table);
            if (kind.Points == 1) {
                EXPECT_EQ(rows[0], "iteration,average,percent,sd,n");
                for (std::size_t i = 1; i < rows.size(); ++i) {
                    const auto f = Fields(rows[i]);
                    ASSERT_EQ(f.size(), 5u) << rows[i];
                    EXPECT_EQ(f[4], std::to_string(kind.Trials));
                    // No standard deviation of one trial; zero only when
                    // every trial had the same count.
                    ASSERT_FALSE(f[3].empty()) << rows[i];
                    EXPECT_GE(std::stod(f[3]), 0.0);
                }
                continue;
            }
            EXPECT_EQ(rows[0], SweepSpreadColumns);
            ASSERT_EQ(rows.size(), static_cast<std::size_t>(kind.Points) + 1);
            for (int p = 0; p < kind.Points; ++p) {
                SCOPED_TRACE(p);
                const auto f = Fields(rows[static_cast<std::size_t>(p) + 1]);
                ASSERT_EQ(f.size(), 21u);
                const auto& mine = byPoint.at(p);
                EXPECT_EQ(f[2], std::to_string(kind.Trials));
                const auto converged = std::count_if(mine.begin(), mine.end(), [](const auto& t) { return t.first; });
                EXPECT_EQ(f[11], std::to_string(converged));
                EXPECT_EQ(f[12], std::to_string(static_cast<long>(mine.size()) - converged));
                // The levels' mean and median against the trials file.
                std::vector<double> levels;
                for (const auto& t : mine) levels.push_back(t.second);
                double sum = 0;
                for (const double l : levels) sum += l;
                EXPECT_NEAR(std::stod(f[3]), sum / static_cast<double>(levels.size()), 1e-12);
                std::sort(levels.begin(), levels.end());
                if (levels.size() % 2 == 1) {
                    EXPECT_EQ(std::stod(f[8]), levels[levels.size() / 2]);
                }
                // One trial has no sd, se or interval: those are empty.
                if (kind.Trials == 1) {
                    for (const std::size_t empty : {4u, 5u, 6u, 7u}) EXPECT_TRUE(f[empty].empty()) << empty;
                }
                // A point without converged trials has no convergence figures.
                if (converged == 0) {
                    for (std::size_t c = 13; c < 21; ++c) EXPECT_TRUE(f[c].empty()) << c;
                }
            }
        }
    }
}

// Per-trial streams: one process, every core and merged shards (given in
// reverse order) write the same bytes, CSV and JSON, and the shards made
// with --spread record it, so that their merge writes the spread too.
TEST(SpreadOutput, TheSameBytesFromOneProcessEveryCoreAndMergedShards) {
    const TArgs cases[] = {
        {"--parameter", "population", "--initial", "30", "--step", "70", "--points", "3", "--trials", "5",
         "--experiment-max-iterations", "35", "--search-space-size", "120", "--model-size", "4",
         "--noise-tolerance", "10", "--seed", "3"},
        {"--population", "90", "--trials", "6", "--experiment-max-iterations", "20", "--seed", "11"},
    };
    for (const TArgs& kind : cases) {
        for (const bool json : {false, true}) {
            SCOPED_TRACE(kind[0] + (json ? " json" : " csv"));
            TArgs args = With(kind, {"--streams", "per-trial", "--spread"});
            if (json) args.push_back("--json");
            const std::string folder = Folder("bytes");
            const TResult one = Invoke(ExperimentCommand, With(args, {"--jobs", "1"}));
            ASSERT_EQ(one.Code, ExitOk) << one.Err;
            const bool sweep = kind[0] == "--parameter";
            EXPECT_NE(one.Out.find(json    ? "\"spread\": {\"trials\": "
                                   : sweep ? ",trials,level_mean,"
                                           : "\niteration,average,percent,sd,n\n"),
                      std::string::npos);
            const TResult all = Invoke(ExperimentCommand, With(args, {"--jobs", "0"}));
            ASSERT_EQ(all.Code, ExitOk) << all.Err;
            EXPECT_EQ(all.Out, one.Out);
            std::vector<std::string> shards;
            for (int k = 0; k < 3; ++k) {
                shards.insert(shards.begin(), folder + "/shard-" + std::to_string(k) + ".txt");
                const TResult shard = Invoke(
                    ExperimentCommand, With(args, {"--shard", std::to_string(k) + "/3", "--output", shards.front()}));
                ASSERT_EQ(shard.Code, ExitOk) << shard.Err;
            }
            const TResult merged = Invoke(MergeCommand, shards);
            ASSERT_EQ(merged.Code, ExitOk) << merged.Err;
            EXPECT_EQ(merged.Out, one.Out);
        }
    }
}

// Shards hold every trial's counts: merge --spread makes the spread of
// shards made without it, as one process does with --spread given last, and
// does not give the switch twice to shards made with it.
TEST(SpreadOutput, MergeGivesTheSpreadOfShardsMadeWithoutIt) {
    const TArgs args = {"--parameter", "population", "--initial", "30", "--step", "70", "--points", "2", "--trials",
                        "3", "--experiment-max-iterations", "30", "--streams", "per-trial", "--seed", "8"};
    for (const bool madeWith : {false, true}) {
        SCOPED_TRACE(madeWith ? "shards made with --spread" : "shards made without");
        const std::string folder = Folder("merge");
        const TResult one = Invoke(ExperimentCommand, With(args, {"--spread"}));
        ASSERT_EQ(one.Code, ExitOk) << one.Err;
        std::vector<std::string> shards;
        for (int k = 0; k < 2; ++k) {
            shards.push_back(folder + "/shard-" + std::to_string(k) + ".txt");
            TArgs shardArgs = With(args, {"--shard", std::to_string(k) + "/2", "--output", shards.back()});
            if (madeWith) shardArgs.push_back("--spread");
            const TResult shard = Invoke(ExperimentCommand, shardArgs);
            ASSERT_EQ(shard.Code, ExitOk) << shard.Err;
        }
        const TResult merged = Invoke(MergeCommand, With(shards, {"--spread"}));
        ASSERT_EQ(merged.Code, ExitOk) << merged.Err;
        EXPECT_EQ(merged.Out, one.Out);
    }
    const std::string folder = Folder("study-merge");
    const std::string shard = folder + "/study-0.txt";
    const TResult study = Invoke(StudyCommand, {"--vary", "population=20,40", "--trials", "2", "--iterations", "5",
                                                "--shard", "0/1", "--output", shard});
    ASSERT_EQ(study.Code, ExitOk) << study.Err;
    const TResult refused = Invoke(MergeCommand, {shard, "--spread", "--output", folder + "/cells.csv"});
    EXPECT_EQ(refused.Code, ExitUsage);
    EXPECT_EQ(refused.Err, "--spread: a study's table has the spread already");
    EXPECT_FALSE(std::filesystem::exists(folder + "/cells.csv"));
}

TEST(SpreadOutput, RefusedWhereNoTrialsRun) {
    const std::string folder = Folder("refusals");
    const TResult r = Invoke(ExperimentCommand, {"--streams", "per-trial", "--list-seeds", "--spread", "--output",
                                                 folder + "/seeds.csv"});
    EXPECT_EQ(r.Code, ExitUsage);
    EXPECT_EQ(r.Err, "--spread: --list-seeds runs no trials");
    EXPECT_TRUE(r.Out.empty());
    EXPECT_FALSE(std::filesystem::exists(folder + "/seeds.csv"));
}

}  // namespace
}  // namespace lexidrift::cli
