// experiment --trials-output: every trial of the result, one row each, in
// the same bytes for any number of workers and from merged shards, with the
// command's other outputs unchanged by it; and what it refuses.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "ChartRecorder.h"
#include "CliTestSupport.h"
#include "cli/Commands.h"
#include "front/SettingsFlags.h"

namespace lexidrift::cli {
namespace {

using clitest::With;
using clitest::Fields;
using clitest::DataLines;
using clitest::Invoke;
using clitest::ReadFile;
using clitest::TResult;

// The refusal test expects the output paths not to exist after a run, so a file left in the folder
// by an earlier run would fail it.
std::string Folder(const std::string& name) { return clitest::FreshFolder("trials-" + name); }

// Args leave out --streams, because the test adds it and runs each case both ways. Points times
// Trials is the expected number of rows, and Values is indexed by point, so it needs one entry per
// point even where the entry is empty. Points equal to 1 also marks a case as Average Activity, so
// a sweep of a single point would wrongly get the curve check.
struct TKindCase {
    const char* Name;
    TArgs Args;
    int Points;
    int Trials;
    std::vector<std::string> Values;  // the swept value of each point; empty for Average Activity
};

// The values of a sweep follow from its own flags and must be changed with them: --initial 40 and
// --step 60 over 3 points give 40, 100 and 160, and 3 with step 4 gives 3 and 7.
const TKindCase Kinds[] = {
    {"average activity", {"--population", "120", "--trials", "4", "--experiment-max-iterations", "30", "--seed", "5"},
     1, 4, {""}},
    {"average activity on a lattice, weak halting",
     {"--network", "lattice", "--lattice-width", "12", "--lattice-height", "9", "--radius", "2", "--recruitment",
      "active", "--halting", "weak", "--trials", "3", "--experiment-max-iterations", "25", "--noise-tolerance", "10"},
     1, 3, {""}},
    {"population", {"--parameter", "population", "--initial", "40", "--step", "60", "--points", "3", "--trials", "3",
                    "--experiment-max-iterations", "40", "--search-space-size", "120", "--model-size", "4",
                    "--noise-tolerance", "10", "--seed", "0x2a"},
     3, 3, {"40", "100", "160"}},
    {"model size", {"--parameter", "model-size", "--initial", "3", "--step", "4", "--points", "2", "--trials", "2",
                    "--experiment-max-iterations", "40", "--population", "150", "--search-space-size", "120",
                    "--noise-tolerance", "10", "--seed", "9"},
     2, 2, {"3", "7"}},
};

// Rows of a trials file after its column line, split into fields.
std::vector<std::vector<std::string>> TrialRows(const std::string& text) {
    const auto lines = DataLines(text);
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot stand in a function
    // that returns rows. The early return below keeps lines[0] from being read on an empty file.
    EXPECT_FALSE(lines.empty());
    if (lines.empty()) return {};
    // The tests read the fields by position: 3 is the seed, 4 the yes or no, 5 the iteration and 6
    // the level. A change to the column order has to be carried into each of those indices.
    EXPECT_EQ(lines[0], "point,value,trial,trial_seed,converged,convergence,final_level");
    std::vector<std::vector<std::string>> rows;
    for (std::size_t i = 1; i < lines.size(); ++i) rows.push_back(Fields(lines[i]));
    return rows;
}

// For Average Activity the table is the trials' mean curve, so the trials'
// mean level (a tail mean each) must be the tail mean of that curve: a check
// of the kept curves against the averages the experiment made itself.
void ExpectLevelsAverageToTheCurve(const std::string& table, const std::vector<std::vector<std::string>>& rows) {
    std::vector<double> average, percent;
    for (const auto& line : DataLines(table)) {
        // Rows of the table begin with the iteration number, so this passes over the column line.
        // The cast is there because isdigit is undefined for a negative char.
        if (!std::isdigit(static_cast<unsigned char>(line[0]))) continue;
        const auto f = Fields(line);
        average.push_back(std::stod(f[1]));
        percent.push_back(std::stod(f[2]));
    }
    ASSERT_FALSE(average.empty());
    // The population is not passed in but worked out from the last row, where percent is average *
    // 100 / population: an average of 30 at 25 percent gives 120. Rounding removes what the
    // printed digits lose. A curve that ends at zero would give NaN here and fail the comparison
    // below.
    const double population = std::round(average.back() * 100.0 / percent.back());
    // The tail is the later half, rounded up: 25 iterations give 13, so indices 12 to 24 are
    // averaged, and 30 give 15.
    const std::size_t tail = (average.size() + 1) / 2;
    double tailMean = 0;
    for (std::size_t i = average.size() - tail; i < average.size(); ++i) tailMean += average[i];
    tailMean /= static_cast<double>(tail);
    double levels = 0;
    for (const auto& row : rows) levels += std::stod(row[6]);
    // Averaging over the trials and averaging over the tail can be done in either order, so both
    // sides are the same number. The file's levels are fractions of the population and are scaled
    // back to agents first.
    EXPECT_NEAR(levels / static_cast<double>(rows.size()) * population, tailMean, 1e-9);
    EXPECT_GT(tailMean, 0.0);
}

TEST(TrialsOutput, OneRowPerPointAndTrialAndTheSameBytesEveryWay) {
    for (const auto& kind : Kinds) {
        SCOPED_TRACE(kind.Name);
        for (const char* streams : {"sequential", "per-trial"}) {
            SCOPED_TRACE(streams);
            const TArgs args = With(kind.Args, {"--streams", streams});
            const std::string folder = Folder("kinds");
            // This run without a trials file is the reference: the table written beside the trials
            // and the table made from merged shards are both held against its output.
            const TResult plain = Invoke(ExperimentCommand, args);
            ASSERT_EQ(plain.Code, ExitOk) << plain.Err;

            const std::string table = folder + "/table.csv", trials = folder + "/trials.csv";
            const TResult kept = Invoke(ExperimentCommand, With(args, {"--output", table, "--trials-output", trials}));
            ASSERT_EQ(kept.Code, ExitOk) << kept.Err;
            // The table does not change with the trials asked for.
            EXPECT_EQ(ReadFile(table), plain.Out);
            const std::string text = ReadFile(trials);
            // Eleven is the length of the closing line with its newline, so nothing may follow the
            // marker.
            EXPECT_EQ(text.substr(text.size() - 11), "# complete\n");

            const auto rows = TrialRows(text);
            ASSERT_EQ(rows.size(), static_cast<std::size_t>(kind.Points * kind.Trials));
            for (std::size_t r = 0; r < rows.size(); ++r) {
                // Rows are ordered by point and by trial within the point. With 3 trials per
                // point, row 7 is point 2, trial 1.
                const int point = static_cast<int>(r) / kind.Trials, trial = static_cast<int>(r) % kind.Trials;
                ASSERT_EQ(rows[r].size(), 7u);
                EXPECT_EQ(rows[r][0], std::to_string(point));
                EXPECT_EQ(rows[r][1], kind.Values[static_cast<std::size_t>(point)]);
                EXPECT_EQ(rows[r][2], std::to_string(trial));
                // Converged trials say when; the others leave it empty.
                EXPECT_EQ(rows[r][4] == "yes", !rows[r][5].empty()) << r;
                EXPECT_TRUE(rows[r][4] == "yes" || rows[r][4] == "no");
                const double level = std::stod(rows[r][6]);
                EXPECT_TRUE(level >= 0.0 && level <= 1.0) << level;
            }
            if (kind.Points == 1) ExpectLevelsAverageToTheCurve(plain.Out, rows);

            // Sequential streams end here with the table and row checks; the worker and shard
            // comparisons below are made for per-trial streams only.
            if (std::string(streams) == "sequential") continue;
            for (const char* jobs : {"1", "3"}) {
                SCOPED_TRACE(std::string("--jobs ") + jobs);
                const std::string other = folder + "/trials-" + jobs + ".csv";
                const TResult many = Invoke(ExperimentCommand, With(args, {"--jobs", jobs, "--trials-output", other,
                                                                           "--output", folder + "/t.csv"}));
                ASSERT_EQ(many.Code, ExitOk) << many.Err;
                EXPECT_EQ(ReadFile(other), text);
            }
            std::vector<std::string> shards;
            for (int k = 0; k < 2; ++k) {
                shards.push_back(folder + "/shard-" + std::to_string(k) + ".txt");
                const TResult shard =
                    Invoke(ExperimentCommand, With(args, {"--shard", std::to_string(k) + "/2", "--output", shards.back()}));
                ASSERT_EQ(shard.Code, ExitOk) << shard.Err;
            }
            const std::string mergedTrials = folder + "/merged-trials.csv";
            // The shards are handed over in reverse, so equal bytes also show that the order of
            // the arguments does not matter. Without --output the merged table goes to standard
            // output, where it can be compared with the plain run.
            const TResult merged = Invoke(MergeCommand, {shards[1], shards[0], "--trials-output", mergedTrials});
            ASSERT_EQ(merged.Code, ExitOk) << merged.Err;
            EXPECT_EQ(merged.Out, plain.Out);
            EXPECT_EQ(ReadFile(mergedTrials), text);
        }
    }
}

// With per-trial streams a trial's seed is the listed one, and its row is
// what a single trial run from that seed gives: a hand-made tail mean and
// the first iteration from which the rest stays within the band.
TEST(TrialsOutput, EachRowIsTheSingleTrialOfItsSeed) {
    const TArgs base = {"--text", "zzabcdezzzzabcqezzzzzabzdezzzzzzzabcdezzabzzz", "--search", "abcde",
                        "--population", "60", "--experiment-max-iterations", "16", "--seed", "77",
                        "--noise-tolerance", "10"};
    const std::string folder = Folder("single");
    const std::string trials = folder + "/trials.csv";
    const TResult run = Invoke(ExperimentCommand, With(base, {"--streams", "per-trial", "--trials", "3", "--output",
                                                              folder + "/t.csv", "--trials-output", trials}));
    ASSERT_EQ(run.Code, ExitOk) << run.Err;
    const auto rows = TrialRows(ReadFile(trials));
    ASSERT_EQ(rows.size(), 3u);
    int converged = 0;
    for (const auto& row : rows) {
        // base already holds --seed 77, so the row's seed has to win over it for this run to
        // repeat the row's trial. The single trial's averaged curve is then that trial's own
        // curve.
        const TResult one = Invoke(ExperimentCommand, With(base, {"--trials", "1", "--seed", row[3]}));
        ASSERT_EQ(one.Code, ExitOk) << one.Err;
        std::vector<double> counts;
        for (const auto& line : DataLines(one.Out))
            if (std::isdigit(static_cast<unsigned char>(line[0]))) counts.push_back(std::stod(Fields(line)[1]));
        ASSERT_EQ(counts.size(), 16u);
        double level = 0;
        // The later half of the 16 iterations, indices 8 to 15, worked out here without using the
        // command's own level.
        for (std::size_t i = 8; i < 16; ++i) level += counts[i];
        level /= 8.0;
        EXPECT_NEAR(std::stod(row[6]), level / 60.0, 1e-12);
        // 60 agents at a tolerance of 10 percent give a band of 6 agents on either side of the
        // level.
        const double band = 60 * 10 / 100;  // agents, integer division
        std::string first;
        // The start goes no further than index 8, where the tail begins, so the whole tail must
        // lie within the band for a trial to count as converged.
        for (std::size_t from = 0; from <= 8 && first.empty(); ++from) {
            // A trial whose tail is all zero would lie within the band trivially; it must not
            // count as converged.
            bool stays = level > 0;
            for (std::size_t i = from; i < 16; ++i) stays = stays && std::fabs(counts[i] - level) <= band;
            // Iterations are counted from 1, so a curve within the band from index 0 gives "1". If
            // no start fits, the text stays empty, which is also what the file holds for a trial
            // that did not converge.
            if (stays) first = std::to_string(from + 1);
        }
        EXPECT_EQ(row[5], first);
        converged += !first.empty();
    }
    // The fixture has trials of both kinds.
    EXPECT_EQ(converged, 2);
}

TEST(TrialsOutput, RefusesWhatItCannotWriteAndWritesNothing) {
    const std::string folder = Folder("refusals");
    const std::string table = folder + "/table.csv";
    const TArgs base = {"--population", "50", "--trials", "2", "--experiment-max-iterations", "10"};
    // Message is searched for within the error text, so it may be just a part of it.
    struct TCase {
        TArgs Args;
        const char* Message;
    };
    const TCase cases[] = {
        {{"--trials-output", "-"}, "--trials-output -: the table goes to standard output"},
        {{"--output", "-", "--trials-output", "-"}, "--trials-output -: the table goes to standard output"},
        {{"--output", table, "--trials-output", table}, "trials-output"},
        {{"--streams", "per-trial", "--shard", "0/2", "--output", table, "--trials-output", folder + "/t.csv"},
         "--trials-output: a shard has its trials; give --trials-output to merge"},
        {{"--streams", "per-trial", "--list-seeds", "--trials-output", folder + "/t.csv"},
         "--trials-output: --list-seeds runs no trials"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Message);
        const TResult r = Invoke(ExperimentCommand, With(base, c.Args));
        EXPECT_EQ(r.Code, ExitUsage);
        EXPECT_NE(r.Err.find(c.Message), std::string::npos) << r.Err;
        EXPECT_TRUE(r.Out.empty());
        // The cases share one folder, so a file written by one refused command would also fail the
        // cases after it.
        EXPECT_FALSE(std::filesystem::exists(table));
        EXPECT_FALSE(std::filesystem::exists(folder + "/t.csv"));
    }
}

}  // namespace

// Student's t, two-sided 95 %, from a printed table: the interval the
// plot's bands are held against.
double TableT975(std::size_t df) {
    // Indexed by degrees of freedom, one less than the number of values; entry 0 is only a filler.
    // The entries reach 5, so a fixture with more than six values in an interval needs more of
    // them, as beyond the end the result is NaN.
    static const double table[] = {0, 12.706204736, 4.302652730, 3.182446305, 2.776445105, 2.570581836};
    return df < std::size(table) ? table[df] : std::nan("");
}

// NaN stands for a part that does not exist: all three without values, only Low and High with a
// single value.
struct TByHand {
    double Mean, Low, High;
};
TByHand Interval(const std::vector<double>& v) {
    if (v.empty()) return {std::nan(""), std::nan(""), std::nan("")};
    double mean = 0;
    for (double x : v) mean += x;
    mean /= static_cast<double>(v.size());
    // One value has a mean but no spread, and the division by size - 1 below would be by zero.
    if (v.size() < 2) return {mean, std::nan(""), std::nan("")};
    double ss = 0;
    for (double x : v) ss += (x - mean) * (x - mean);
    // The standard error of the mean, from the sample variance. For 2 and 4 the mean is 3, ss is 2
    // and se is 1, so with one degree of freedom the interval is 3 plus and minus 12.706.
    const double se = std::sqrt(ss / static_cast<double>(v.size() - 1) / static_cast<double>(v.size()));
    return {mean, mean - TableT975(v.size() - 1) * se, mean + TableT975(v.size() - 1) * se};
}

// With the trials kept, Average Activity's plot gets the band of its
// trials at every iteration: each trial's curve rerun on its own from its
// seed, the interval worked out here. The averaged curve is drawn as it is
// without the trials.
TEST(TrialsOutput, PlotBandIsTheTrialsIntervalAtEachIteration) {
    clitest::TRecordingChartFiles files;
    const TArgs base = {"--text", "zzabcdezzzzabcqezzzzzabzdezzzzzzzabcdezzabzzz", "--search", "abcde",
                        "--population", "60", "--experiment-max-iterations", "16", "--seed", "77",
                        "--noise-tolerance", "10"};
    const std::string folder = Folder("band");
    const TArgs run = With(base, {"--streams", "per-trial", "--trials", "3", "--output", folder + "/t.csv",
                                  "--plot", folder + "/p.svg"});
    ASSERT_EQ(Invoke(ExperimentCommand, run).Code, ExitOk);
    // A copy, because the second plotted run replaces files.Chart. The later chart can be a
    // reference, since the single-trial runs after it have no --plot.
    const clitest::TRecordedChart plain = files.Chart;
    ASSERT_EQ(plain.Series.at(0).size(), 16u);
    for (const auto& p : plain.Series.at(0)) EXPECT_TRUE(std::isnan(p.Low) && std::isnan(p.High));

    const TResult kept = Invoke(ExperimentCommand, With(run, {"--trials-output", folder + "/trials.csv"}));
    ASSERT_EQ(kept.Code, ExitOk) << kept.Err;
    const clitest::TRecordedChart& chart = files.Chart;
    ASSERT_EQ(chart.Series.at(0).size(), 16u);
    std::vector<std::vector<double>> curves;
    for (const auto& row : TrialRows(ReadFile(folder + "/trials.csv"))) {
        const TResult one = Invoke(ExperimentCommand, With(base, {"--trials", "1", "--seed", row[3]}));
        ASSERT_EQ(one.Code, ExitOk) << one.Err;
        std::vector<double> counts;
        for (const auto& line : DataLines(one.Out))
            if (std::isdigit(static_cast<unsigned char>(line[0]))) counts.push_back(std::stod(Fields(line)[1]));
        curves.push_back(counts);
    }
    ASSERT_EQ(curves.size(), 3u);
    bool wide = false;
    for (std::size_t i = 0; i < 16; ++i) {
        std::vector<double> percent;
        // The chart is in percent of the population and the table column in agents: 15 of 60 is
        // 25.
        for (const auto& c : curves) percent.push_back(c.at(i) * 100.0 / 60);
        const TByHand want = Interval(percent);
        const auto& p = chart.Series.at(0)[i];
        // Exact equality, since asking for the trials may add a band but must not move the curve.
        EXPECT_EQ(p.Value, plain.Series.at(0)[i].Value) << i;
        EXPECT_NEAR(p.Value, want.Mean, 1e-4) << i;
        // The table's t has nine decimals.
        EXPECT_NEAR(p.Low, want.Low, 1e-7) << i;
        EXPECT_NEAR(p.High, want.High, 1e-7) << i;
        // If the three trials were identical, the band would have no width and the loop would
        // prove little; at least one iteration has to show a band wider than one percentage point.
        wide = wide || p.High - p.Low > 1;
    }
    EXPECT_TRUE(wide);  // the fixture's trials differ
    // The title tells what the band is; the rest of the chart is as before.
    EXPECT_EQ(chart.Title.size(), plain.Title.size() + 1);
    EXPECT_EQ(chart.Title.back(), "Band: 95 % interval of the mean of the 3 trials (Student's t)");
    EXPECT_EQ(chart.Series.at(1).size(), plain.Series.at(1).size());
}

// A sweep's plot gains the trials' own convergence: per point, the mean of
// the converged trials' iterations in the trials file and its interval,
// none where no trial converged.
TEST(TrialsOutput, SweepPlotShowsTheTrialsOwnConvergence) {
    clitest::TRecordingChartFiles files;
    const std::string folder = Folder("sweep-band");
    const TArgs run = {"--parameter", "population", "--initial", "40", "--step", "1000", "--points", "3",
                       "--trials", "5", "--experiment-max-iterations", "60", "--streams", "per-trial", "--seed", "3",
                       "--noise-tolerance", "5",
                       "--output", folder + "/t.csv", "--trials-output", folder + "/trials.csv",
                       "--plot", folder + "/p.svg"};
    const TResult r = Invoke(ExperimentCommand, run);
    ASSERT_EQ(r.Code, ExitOk) << r.Err;
    std::vector<std::vector<double>> converged(3);
    // Only converged rows are collected, because the others have an empty iteration field, on
    // which stod would throw.
    for (const auto& row : TrialRows(ReadFile(folder + "/trials.csv")))
        if (row[4] == "yes") converged.at(static_cast<std::size_t>(std::stoi(row[0]))).push_back(std::stod(row[5]));
    const auto& points = files.Chart.Series.at(1);
    ASSERT_EQ(points.size(), 3u);
    int withInterval = 0, without = 0;
    for (std::size_t p = 0; p < 3; ++p) {
        // A point with no converged trial gets neither value nor interval, one with a single
        // converged trial gets a value without interval, and two or more give both.
        const TByHand want = Interval(converged[p]);
        EXPECT_EQ(points[p].Label, std::to_string(40 + 1000 * p));
        // NaN never equals itself, so a missing mean has to be matched with isnan before the
        // values are compared.
        EXPECT_TRUE(std::isnan(want.Mean) ? std::isnan(points[p].Value) : points[p].Value == want.Mean) << p;
        if (std::isnan(want.Low)) {
            EXPECT_TRUE(std::isnan(points[p].Low)) << p;
            ++without;
        } else {
            EXPECT_NEAR(points[p].Low, want.Low, 1e-7) << p;
            EXPECT_NEAR(points[p].High, want.High, 1e-7) << p;
            ++withInterval;
        }
    }
    // The fixture has points of both kinds.
    EXPECT_GT(withInterval, 0);
    // Together with the check above, this makes sure both branches of the loop ran; a changed seed
    // or tolerance could otherwise leave one of them untested.
    EXPECT_GT(without, 0);
    EXPECT_EQ(files.Chart.Series.at(0).size(), 3u);
    EXPECT_TRUE(files.Chart.Legend);
}

}  // namespace lexidrift::cli
