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

using clitest::With;
using clitest::Fields;
using clitest::CommentLines;
using clitest::DataLines;
using clitest::Invoke;
using clitest::ReadFile;
using clitest::TResult;

std::string Folder(const std::string& name) { return clitest::FreshFolder("spread-" + name); }

// The tests below pick fields by their index in this header: 2 is trials, 3 to 10 the level
// figures, 11 and 12 the two counts, 13 to 20 the convergence figures and 21 to 23 the target. A
// column added or moved here shifts those numbers, and the 24 fields expected of each row.
const char* const SweepSpreadColumns =
    "value,convergence,trials,level_mean,level_sd,level_se,level_ci_low,level_ci_high,level_median,level_q1,"
    "level_q3,converged,not_converged,convergence_mean,convergence_sd,convergence_se,convergence_ci_low,"
    "convergence_ci_high,convergence_median,convergence_q1,convergence_q3,target_position,target_kept,target_quality";

// Points and Trials repeat what Args asks for, by flag or by default, and must be changed together
// with it. Points also selects the checks: 1 stands for Average Activity's table of iterations,
// more for a sweep with one row per point.
struct TKindCase {
    const char* Name;
    TArgs Args;
    int Points;
    int Trials;
};

// Both sweeps have an odd number of trials (5 and 1), so their median is one of the levels and can
// be compared exactly. The last one has a single trial to reach the empty sd, se and interval
// columns.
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
    // Row 0 is the header, so reading starts at 1.
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const auto f = Fields(lines[i]);
        // Field 0 is the point's number counted from 0, field 4 says "yes" for a converged trial
        // and field 6 is its level. Trials stay in file order within their point.
        points[std::stoi(f[0])].emplace_back(f[4] == "yes", std::stod(f[6]));
    }
    return points;
}

// Each row of the table with --spread begins with the row without it, and
// the '#' lines differ only in the command that they record (and Average
// Activity's lines of its generated target, looked at below).
void ExpectTheTableKept(const std::string& plain, const std::string& spread) {
    const auto plainRows = DataLines(plain), spreadRows = DataLines(spread);
    // A failed ASSERT returns from this helper alone, and the calling test goes on. The sizes must
    // match before the loop indexes both lists.
    ASSERT_EQ(plainRows.size(), spreadRows.size());
    // The header row is compared too. The added comma makes the last plain field match whole: a
    // plain row ending in 0.5 is no prefix of a spread row that has 0.55 there.
    for (std::size_t i = 0; i < plainRows.size(); ++i)
        EXPECT_EQ(spreadRows[i].rfind(plainRows[i] + ",", 0), 0u) << spreadRows[i];
    auto plainNotes = CommentLines(plain), spreadNotes = CommentLines(spread);
    // Lines about the target exist only on the spread side, so they go before the two counts are
    // compared.
    std::erase_if(spreadNotes, [](const std::string& note) { return note.rfind("# target_", 0) == 0; });
    ASSERT_EQ(plainNotes.size(), spreadNotes.size());
    // Note 1 is the recorded command. It may gain the switch and nothing else, although the
    // caller's spread run also passes --output and --trials-output: those two must not be
    // recorded.
    EXPECT_EQ(spreadNotes[1], plainNotes[1] + " \"--spread\"");
    // With the command line taken out of both lists, the remaining notes must be equal in text and
    // in order.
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
            // The same run again, with its table in a file. The trials file written beside it is
            // the independent source from which the figures are recomputed below.
            const TResult spread = Invoke(ExperimentCommand, With(args, {"--spread", "--output", folder + "/t.csv",
                                                                         "--trials-output", trials}));
            ASSERT_EQ(spread.Code, ExitOk) << spread.Err;
            const std::string table = ReadFile(folder + "/t.csv");
            ExpectTheTableKept(plain.Out, table);
            const auto byPoint = TrialsByPoint(ReadFile(trials));
            ASSERT_EQ(byPoint.size(), static_cast<std::size_t>(kind.Points));

            const auto rows = DataLines(table);
            // A single point means Average Activity, whose rows are iterations. They have no level
            // or convergence columns, so the rest of the loop body does not apply to them.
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
                ASSERT_EQ(f.size(), 24u);
                // at() throws when the trials file has no such point, where operator[] could not
                // be used on the const map and would otherwise invent an empty one.
                const auto& mine = byPoint.at(p);
                EXPECT_EQ(f[2], std::to_string(kind.Trials));
                const auto converged = std::count_if(mine.begin(), mine.end(), [](const auto& t) { return t.first; });
                EXPECT_EQ(f[11], std::to_string(converged));
                // Every trial is in one of the two counts, so with 5 trials of which 3 converged
                // the row must say 3 and 2.
                EXPECT_EQ(f[12], std::to_string(static_cast<long>(mine.size()) - converged));
                // The levels' mean and median against the trials file.
                std::vector<double> levels;
                for (const auto& t : mine) levels.push_back(t.second);
                double sum = 0;
                for (const double l : levels) sum += l;
                // The tolerance leaves room for a mean that was summed in another way or order and
                // differs in the last digits.
                EXPECT_NEAR(std::stod(f[3]), sum / static_cast<double>(levels.size()), 1e-12);
                std::sort(levels.begin(), levels.end());
                // For an odd count the median is the middle element itself, index 2 of 5 sorted
                // levels, so no rounding comes in and equality is exact. An even count would need
                // the average of two levels.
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

// Each point's generated target, where the point's own document has it:
// the document made again by generate from the point's listed search-space
// seed, its letters counted here at the reported position; the population
// sweep's one document for every point; nothing for a given document.
TEST(SpreadOutput, EachPointSaysWhereItsGeneratedTargetIsAndWhatItKeeps) {
    const std::string folder = Folder("targets");
    struct TCase {
        const char* Name;
        TArgs Args;
        const char* Setting;  // the generator flag the swept value sets, as a percentage when "%"
    } cases[] = {
        {"model instantiation", {"--parameter", "model-instantiation", "--initial", "30", "--step", "25", "--points",
                                 "3", "--model-size", "12"}, "model-instantiation"},
        {"model size", {"--parameter", "model-size", "--initial", "3", "--step", "4", "--points", "3",
                        "--model-instantiation", "0.5"}, "model-size"},
        {"population: one document", {"--parameter", "population", "--initial", "50", "--step", "50", "--points", "2",
                                      "--model-instantiation", "0.85", "--model-size", "7"}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TArgs args = With(c.Args, {"--streams", "per-trial", "--trials", "2", "--experiment-max-iterations",
                                         "5", "--search-space-size", "150", "--seed", "12"});
        // This run and the one with --list-seeds share all other arguments, the seed 12 among
        // them, so the seeds listed are those the table's points were made from.
        const TResult table = Invoke(ExperimentCommand, With(args, {"--spread"}));
        ASSERT_EQ(table.Code, ExitOk) << table.Err;
        const TResult seeds = Invoke(ExperimentCommand, With(args, {"--list-seeds"}));
        ASSERT_EQ(seeds.Code, ExitOk) << seeds.Err;
        std::map<std::string, std::string> seedOf;  // value -> search_space_seed
        const auto seedRows = DataLines(seeds.Out);
        // Field 1 is the swept value and field 2 the search-space seed. The key is the value's
        // text, so both outputs have to print a value alike for the lookup by the table's field 0
        // to find it.
        for (std::size_t i = 1; i < seedRows.size(); ++i) seedOf[Fields(seedRows[i])[1]] = Fields(seedRows[i])[2];
        const auto rows = DataLines(table.Out);
        for (std::size_t i = 1; i < rows.size(); ++i) {
            const auto f = Fields(rows[i]);
            ASSERT_EQ(f.size(), 24u);
            SCOPED_TRACE(f[0]);
            // The point's document and search string, made again.
            TArgs generate = {"--search-space-size", "150", "--document-out", folder + "/doc",
                              "--model-out", folder + "/model"};
            // Carries over the generator settings the sweep holds fixed, each with its value; the
            // bound a + 1 keeps that value in range. The swept name after --parameter has no
            // leading dashes and so does not match here.
            for (std::size_t a = 0; a + 1 < c.Args.size(); ++a)
                if (c.Args[a] == "--model-size" || c.Args[a] == "--model-instantiation")
                    generate.insert(generate.end(), {c.Args[a], c.Args[a + 1]});
            if (c.Setting) {
                // A model-instantiation sweep counts in percent while generate takes a fraction:
                // 30 becomes 0.300000 and 55 becomes 0.550000. A model size is passed on as
                // printed.
                const std::string value = std::string(c.Setting) == "model-instantiation"
                                              ? std::to_string(std::stoi(f[0]) / 100.0)
                                              : f[0];
                generate.insert(generate.end(), {std::string("--") + c.Setting, value});
            }
            // The population sweep generates once, before its first point.
            generate.insert(generate.end(), {"--seed", seedOf.at(c.Setting ? f[0] : Fields(seedRows[1])[1])});
            ASSERT_EQ(Invoke(GenerateCommand, generate).Code, ExitOk);
            const std::string doc = ReadFile(folder + "/doc"), model = ReadFile(folder + "/model");
            // Positions count from 1. With a document of 150 letters and a model of 12 there are
            // 12 whole blocks, so the last one starts at (12 - 1) * 12 + 1 = 133, which is index
            // 132 in the string.
            const int position = std::stoi(f[21]);
            // The target is the document's last whole block of the model's length.
            EXPECT_EQ(position, static_cast<int>((doc.size() / model.size() - 1) * model.size()) + 1);
            int kept = 0;
            // Each comparison adds 1 for a letter that agrees with the model and 0 for one that
            // does not; position - 1 turns the reported position into an index.
            for (std::size_t k = 0; k < model.size(); ++k) kept += doc[position - 1 + k] == model[k];
            EXPECT_EQ(f[22], std::to_string(kept));
            EXPECT_NEAR(std::stod(f[23]), static_cast<double>(kept) / static_cast<double>(model.size()), 1e-15);
        }
    }
    // A given document has no generated target: the columns are empty, and
    // JSON says null; Average Activity says it in comment lines.
    const TResult given = Invoke(ExperimentCommand, {"--parameter", "population", "--text", "abcabc", "--search", "abc",
                                                     "--points", "2", "--trials", "1", "--experiment-max-iterations",
                                                     "5", "--spread"});
    ASSERT_EQ(given.Code, ExitOk) << given.Err;
    for (const auto& row : DataLines(given.Out)) {
        // The header is a data line as well and is passed over by its first column's name.
        if (row.rfind("value,", 0) == 0) continue;
        // Three empty columns at the end of a row leave just the commas before them, hence the
        // three commas.
        EXPECT_EQ(row.substr(row.size() - 3), ",,,") << row;
    }
    const TResult json = Invoke(ExperimentCommand, {"--parameter", "population", "--text", "abcabc", "--search", "abc",
                                                    "--points", "2", "--trials", "1", "--experiment-max-iterations",
                                                    "5", "--spread", "--json"});
    // The closing brace in the pattern pins null as the last thing in its object.
    EXPECT_NE(json.Out.find("\"target\": null}"), std::string::npos);
    const TResult activity = Invoke(ExperimentCommand, {"--trials", "2", "--experiment-max-iterations", "5",
                                                        "--population", "50", "--model-instantiation", "0.6",
                                                        "--spread", "--seed", "3"});
    const auto notes = CommentLines(activity.Out);
    // The three notes agree with each other: 6 letters kept at quality 0.6 make a model of 10, and
    // 491 = 49 * 10 + 1 is the first letter of the fiftieth block.
    EXPECT_NE(std::find(notes.begin(), notes.end(), "# target_quality=0.6"), notes.end());
    EXPECT_NE(std::find(notes.begin(), notes.end(), "# target_kept=6"), notes.end());
    EXPECT_NE(std::find(notes.begin(), notes.end(), "# target_position=491"), notes.end());
}

// Per-trial streams: one process, every core and merged shards (given in
// reverse order) write the same bytes, CSV and JSON, and the shards made
// with --spread record it, so that their merge writes the spread too.
TEST(SpreadOutput, TheSameBytesFromOneProcessEveryCoreAndMergedShards) {
    // One sweep and one Average Activity run, told apart below by whether the first argument is
    // --parameter.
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
            // The output of one process is the reference for the other two ways. Whole texts are
            // compared, so the number of jobs must leave no trace in them.
            const TResult one = Invoke(ExperimentCommand, With(args, {"--jobs", "1"}));
            ASSERT_EQ(one.Code, ExitOk) << one.Err;
            const bool sweep = kind[0] == "--parameter";
            // Makes sure that the reference has the spread at all; three equal outputs without it
            // would pass the comparisons. The marker depends on the format and on the kind of
            // experiment.
            EXPECT_NE(one.Out.find(json    ? "\"spread\": {\"trials\": "
                                   : sweep ? ",trials,level_mean,"
                                           : "\niteration,average,percent,sd,n\n"),
                      std::string::npos);
            const TResult all = Invoke(ExperimentCommand, With(args, {"--jobs", "0"}));
            ASSERT_EQ(all.Code, ExitOk) << all.Err;
            EXPECT_EQ(all.Out, one.Out);
            std::vector<std::string> shards;
            for (int k = 0; k < 3; ++k) {
                // Inserting at the front gives the order 2, 1, 0 for the merge, and makes front()
                // the path of the shard about to be written.
                shards.insert(shards.begin(), folder + "/shard-" + std::to_string(k) + ".txt");
                const TResult shard = Invoke(
                    ExperimentCommand, With(args, {"--shard", std::to_string(k) + "/3", "--output", shards.front()}));
                ASSERT_EQ(shard.Code, ExitOk) << shard.Err;
            }
            // The files are the only arguments. Both the spread and the choice between CSV and
            // JSON must therefore come from what the shards record.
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
        // The switch stands last here, where merge --spread is expected to put it, because the
        // recorded command is part of the bytes compared.
        const TResult one = Invoke(ExperimentCommand, With(args, {"--spread"}));
        ASSERT_EQ(one.Code, ExitOk) << one.Err;
        std::vector<std::string> shards;
        for (int k = 0; k < 2; ++k) {
            shards.push_back(folder + "/shard-" + std::to_string(k) + ".txt");
            TArgs shardArgs = With(args, {"--shard", std::to_string(k) + "/2", "--output", shards.back()});
            // Shards made with the switch get it after --shard and --output, yet the merged text
            // must still equal that of the single process.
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
    // Shard 0 of 1 is the whole study, so the refusal below cannot be owed to an absent shard.
    const TResult study = Invoke(StudyCommand, {"--vary", "population=20,40", "--trials", "2", "--iterations", "5",
                                                "--shard", "0/1", "--output", shard});
    ASSERT_EQ(study.Code, ExitOk) << study.Err;
    const TResult refused = Invoke(MergeCommand, {shard, "--spread", "--output", folder + "/cells.csv"});
    EXPECT_EQ(refused.Code, ExitUsage);
    EXPECT_EQ(refused.Err, "--spread: a study's table has the spread already");
    // The refusal has to come before the output file is created, so nothing may be left under its
    // name.
    EXPECT_FALSE(std::filesystem::exists(folder + "/cells.csv"));
}

TEST(SpreadOutput, RefusedWhereNoTrialsRun) {
    const std::string folder = Folder("refusals");
    // An output path is given so that the test can see that the refused command leaves no file.
    // Per-trial streams are set so that --spread is what gets refused, as the exact message
    // confirms.
    const TResult r = Invoke(ExperimentCommand, {"--streams", "per-trial", "--list-seeds", "--spread", "--output",
                                                 folder + "/seeds.csv"});
    EXPECT_EQ(r.Code, ExitUsage);
    EXPECT_EQ(r.Err, "--spread: --list-seeds runs no trials");
    EXPECT_TRUE(r.Out.empty());
    EXPECT_FALSE(std::filesystem::exists(folder + "/seeds.csv"));
}

}  // namespace
}  // namespace lexidrift::cli
