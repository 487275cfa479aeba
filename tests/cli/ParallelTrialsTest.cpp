// Per-trial experiments on the command line: the same bytes from one
// process, from worker processes and from merged shards; the refusals of
// what the sequential streams cannot do; merge's checks of a shard set; and,
// with lexidrift-cli as a process, a worker killed during its trial and a
// halt that stops every worker.

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "CliTestSupport.h"
#include "ProcessSupport.h"
#include "../experiments/Recorders.h"
#include "front/SettingsFlags.h"
#include "cli/Commands.h"
#include "cli/CsvHeader.h"
#include "cli/Shards.h"
#include "front/ParallelTrials.h"

namespace lexidrift::cli {
namespace {

using clitest::With;
using clitest::DataLines;
using clitest::Invoke;
using clitest::ReadFile;
using clitest::TResult;

std::string Folder(const std::string& name) { return clitest::FreshFolder("parallel-" + name); }

const TArgs PerTrial = {"--streams", "per-trial"};

struct TKindCase {
    const char* Name;
    TArgs Args;
};

// Small on purpose: three points of three trials, so that two cores finish quickly.
const TKindCase Kinds[] = {
    {"average activity", {"--population", "120", "--trials", "4", "--experiment-max-iterations", "30", "--seed", "5"}},
    {"average activity on a lattice, active recruitment, weak halting",
     {"--network", "lattice", "--lattice-width", "12", "--lattice-height", "9", "--radius", "2", "--recruitment",
      "active", "--halting", "weak", "--trials", "4", "--experiment-max-iterations", "25"}},
    {"population", {"--parameter", "population", "--initial", "40", "--step", "60", "--points", "3", "--trials", "3",
                    "--experiment-max-iterations", "40", "--search-space-size", "120", "--model-size", "4",
                    "--noise-tolerance", "10", "--seed", "0x2a"}},
    {"search space", {"--parameter", "search-space", "--initial", "40", "--step", "60", "--points", "3", "--trials",
                      "3", "--experiment-max-iterations", "40", "--population", "150", "--model-size", "4",
                      "--noise-tolerance", "10"}},
    {"model size", {"--parameter", "model-size", "--initial", "3", "--step", "4", "--points", "3", "--trials", "3",
                    "--experiment-max-iterations", "40", "--population", "150", "--search-space-size", "120",
                    "--noise-tolerance", "10", "--seed", "9"}},
    {"model instantiation",
     {"--parameter", "model-instantiation", "--initial", "40", "--step", "30", "--points", "3", "--trials", "3",
      "--experiment-max-iterations", "40", "--population", "150", "--search-space-size", "120", "--model-size", "4",
      "--noise-tolerance", "10", "--seed", "1"}},
};

TEST(PerTrialExperiment, SameBytesFromOneProcessWorkersAndMergedShards) {
    for (const auto& kind : Kinds) {
        SCOPED_TRACE(kind.Name);
        const TArgs args = With(kind.Args, PerTrial);
        const TResult one = Invoke(ExperimentCommand, args);
        ASSERT_EQ(one.Code, ExitOk) << one.Err;
        EXPECT_NE(one.Out.find("\n# streams=per-trial\n"), std::string::npos);
        EXPECT_EQ(one.Out.substr(one.Out.size() - 11), "# complete\n");

        for (const char* jobs : {"1", "2", "3", "0"}) {
            SCOPED_TRACE(std::string("--jobs ") + jobs);
            const TResult many = Invoke(ExperimentCommand, With(args, {"--jobs", jobs}));
            ASSERT_EQ(many.Code, ExitOk) << many.Err;
            EXPECT_EQ(many.Out, one.Out);
        }

        const std::string folder = Folder("shards");
        std::vector<std::string> shards;
        for (int k = 0; k < 3; ++k) {
            shards.push_back(folder + "/shard-" + std::to_string(k) + ".txt");
            // Each shard with workers of its own as well.
            const TResult shard = Invoke(ExperimentCommand, With(args, {"--shard", std::to_string(k) + "/3", "--jobs",
                                                                        k == 1 ? "2" : "1", "--output", shards.back()}));
            ASSERT_EQ(shard.Code, ExitOk) << shard.Err;
        }
        // In any order.
        const TResult merged = Invoke(MergeCommand, {shards[2], shards[0], shards[1]});
        ASSERT_EQ(merged.Code, ExitOk) << merged.Err;
        EXPECT_EQ(merged.Out, one.Out);

        // The streams change the draws, and only the table and the mode line.
        const TResult sequential = Invoke(ExperimentCommand, kind.Args);
        ASSERT_EQ(sequential.Code, ExitOk) << sequential.Err;
        EXPECT_NE(DataLines(sequential.Out), DataLines(one.Out));
        EXPECT_NE(sequential.Out.find("\n# streams=sequential\n"), std::string::npos);
    }
}

// A lattice population sweep the lattice cannot hold: refused alike in one
// process, with workers and as a shard, before any worker starts or a
// shard is written.
TEST(PerTrialExperiment, ASweepTheLatticeCannotHoldIsRefusedAlikeEveryWay) {
    const TArgs sweep = {"--streams", "per-trial", "--parameter", "population", "--network", "lattice",
                         "--lattice-width", "10", "--lattice-height", "10", "--initial", "99", "--step", "1",
                         "--points", "3", "--trials", "3", "--experiment-max-iterations", "5"};
    const char* message =
        "--parameter population: 99 agents leave cells of a 10 x 10 lattice without an agent (it needs 100, one a "
        "cell); a lattice's population is its width x height";
    for (const TArgs& more : std::vector<TArgs>{{}, {"--jobs", "2"}, {"--jobs", "3"}, {"--shard", "0/2"},
                                                {"--shard", "1/2"}, {"--list-seeds"}}) {
        SCOPED_TRACE(more.empty() ? "one process" : more[0] + " " + (more.size() > 1 ? more[1] : ""));
        const TResult run = Invoke(ExperimentCommand, With(sweep, more));
        EXPECT_EQ(run.Code, ExitUsage);
        EXPECT_EQ(run.Err, message);
        EXPECT_EQ(run.Out, "");
    }
}

TEST(PerTrialExperiment, JsonIsTheSameForAnyNumberOfWorkersAndFromShards) {
    const std::string folder = Folder("json");
    const TArgs args = With(Kinds[2].Args, {"--streams", "per-trial", "--json"});
    const TResult one = Invoke(ExperimentCommand, With(args, {"--output", folder + "/one.json"}));
    const TResult two = Invoke(ExperimentCommand, With(args, {"--jobs", "2", "--output", folder + "/two.json"}));
    ASSERT_EQ(one.Code, ExitOk) << one.Err;
    ASSERT_EQ(two.Code, ExitOk) << two.Err;
    const std::string json = ReadFile(folder + "/one.json");
    EXPECT_NE(json.find("\"streams\": \"per-trial\""), std::string::npos);
    EXPECT_EQ(ReadFile(folder + "/two.json"), json);
    // Shards of a JSON experiment merge into its JSON.
    for (const char* k : {"0", "1"})
        ASSERT_EQ(Invoke(ExperimentCommand, With(args, {"--shard", std::string(k) + "/2", "--output", folder + "/" + k})).Code,
                  ExitOk);
    const TResult merged = Invoke(MergeCommand, {folder + "/0", folder + "/1", "--output", folder + "/merged.json"});
    ASSERT_EQ(merged.Code, ExitOk) << merged.Err;
    EXPECT_EQ(ReadFile(folder + "/merged.json"), json);
}

// A trial of a per-trial run is the first trial of a sequential run that
// starts from the trial's listed seed, on the same document: the average of
// those single-trial runs is the per-trial average.
TEST(PerTrialExperiment, EachTrialIsTheSequentialTrialFromItsListedSeed) {
    const TArgs base = {"--text", "zzabcdezzzzabcqezzzzzabzdezzzzzzzabcdezzabzzz", "--search", "abcde",
                        "--population", "60", "--experiment-max-iterations", "15", "--seed", "77"};
    const TResult seeds = Invoke(ExperimentCommand, With(base, {"--streams", "per-trial", "--trials", "3", "--list-seeds"}));
    ASSERT_EQ(seeds.Code, ExitOk) << seeds.Err;
    const auto rows = DataLines(seeds.Out);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], "point,value,search_space_seed,trial,trial_seed");

    std::vector<std::vector<double>> single;
    for (std::size_t r = 1; r < rows.size(); ++r) {
        const std::string seed = rows[r].substr(rows[r].rfind(',') + 1);
        const TResult run = Invoke(ExperimentCommand, With(base, {"--trials", "1", "--seed", seed}));
        ASSERT_EQ(run.Code, ExitOk) << run.Err;
        std::vector<double> averages;
        for (const auto& line : DataLines(run.Out))
            if (std::isdigit(static_cast<unsigned char>(line[0])))
                averages.push_back(std::stod(line.substr(line.find(',') + 1)));
        ASSERT_EQ(averages.size(), 15u);
        single.push_back(averages);
    }
    const TResult perTrial = Invoke(ExperimentCommand, With(base, {"--streams", "per-trial", "--trials", "3"}));
    ASSERT_EQ(perTrial.Code, ExitOk) << perTrial.Err;
    std::vector<double> averages;
    for (const auto& line : DataLines(perTrial.Out))
        if (std::isdigit(static_cast<unsigned char>(line[0])))
            averages.push_back(std::stod(line.substr(line.find(',') + 1)));
    ASSERT_EQ(averages.size(), 15u);
    for (std::size_t i = 0; i < averages.size(); ++i)
        EXPECT_NEAR(averages[i], (single[0][i] + single[1][i] + single[2][i]) / 3.0, 1e-12) << i;
}

TEST(PerTrialExperiment, ListsTheDerivedSeedsOfEveryPointAndTrial) {
    // The values follow from the formulas in docs/cli.md, worked out apart.
    const TResult sweep = Invoke(ExperimentCommand, {"--streams", "per-trial", "--parameter", "search-space",
                                                     "--initial", "100", "--step", "50", "--points", "2", "--trials",
                                                     "3", "--seed", "11", "--list-seeds"});
    ASSERT_EQ(sweep.Code, ExitOk) << sweep.Err;
    const std::vector<std::string> expected{
        "point,value,search_space_seed,trial,trial_seed", "0,100,1723857877,0,3512571845",
        "0,100,1723857877,1,3509152244",                  "0,100,1723857877,2,4247801151",
        "1,150,255819477,0,3023852228",                  "1,150,255819477,1,1418489673",
        "1,150,255819477,2,119651206"};
    EXPECT_EQ(DataLines(sweep.Out), expected);
    EXPECT_NE(sweep.Out.find("# starting_seed=11\n"), std::string::npos);

    // The population sweep searches point 0's search space at every point;
    // a document of one's own has no search space seed.
    const TResult population = Invoke(ExperimentCommand, {"--streams", "per-trial", "--parameter", "population",
                                                          "--points", "2", "--trials", "1", "--seed", "11",
                                                          "--list-seeds"});
    EXPECT_EQ(DataLines(population.Out).at(2), "1,110,1723857877,0,3023852228");
    const TResult text = Invoke(ExperimentCommand, {"--streams", "per-trial", "--text", "abc", "--search", "b",
                                                    "--trials", "2", "--seed", "11", "--list-seeds"});
    EXPECT_EQ(DataLines(text.Out).at(2), "0,,,1,3509152244");
}

TEST(PerTrialExperiment, RefusesWhatTheStreamsCannotDo) {
    const struct {
        TArgs Args;
        const char* Message;
    } cases[] = {
        {{"--jobs", "2"}, "--jobs 2: the sequential streams run every trial after the last in one process"},
        {{"--jobs", "0"}, "--jobs 0: the sequential streams"},
        {{"--streams", "sequential", "--shard", "0/2"}, "--shard: the sequential streams cannot be split"},
        {{"--list-seeds"}, "--list-seeds: the sequential streams have no seeds of their own"},
        {{"--streams", "parallel"}, "--streams: 'parallel' is not one of sequential|per-trial"},
        {{"--streams", "per-trial", "--jobs", "-1"}, "--jobs: '-1' is not a whole number of at least 0"},
        {{"--streams", "per-trial", "--jobs", "two"}, "--jobs: 'two' is not a whole number"},
        {{"--streams", "per-trial", "--shard", "3"}, "--shard: '3' is not of the form K/M"},
        {{"--streams", "per-trial", "--shard", "2/2"}, "--shard 2/2: K counts from 0 and must be below M (0 to 1)"},
        {{"--streams", "per-trial", "--shard", "0/0"}, "--shard: '0' is not a positive integer"},
        {{"--streams", "per-trial", "--shard", "0/2", "--plot", "a.png"}, "--plot: a shard has no chart"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Message);
        const TResult r = Invoke(ExperimentCommand, c.Args);
        EXPECT_EQ(r.Code, ExitUsage);
        EXPECT_EQ(r.Err.rfind(c.Message, 0), 0u) << r.Err;
    }
    // One job is what the sequential streams do anyway.
    EXPECT_EQ(Invoke(ExperimentCommand, {"--jobs", "1", "--trials", "1", "--experiment-max-iterations", "2",
                                         "--population", "10"})
                  .Code,
              ExitOk);
}

// Shards of the population case, made once for the merge checks.
class MergeChecks : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Dir = Folder("merge");
        for (int k = 0; k < 3; ++k) {
            const std::string path = Dir + "/s" + std::to_string(k);
            ASSERT_EQ(Invoke(ExperimentCommand,
                             With(With(Kinds[2].Args, PerTrial), {"--shard", std::to_string(k) + "/3", "--output", path}))
                          .Code,
                      ExitOk);
        }
        ASSERT_EQ(Invoke(ExperimentCommand, With(With(Kinds[2].Args, PerTrial),
                                                 {"--population", "300", "--shard", "1/3", "--output", Dir + "/foreign"}))
                      .Code,
                  ExitOk);
        ASSERT_EQ(Invoke(ExperimentCommand, With(With(Kinds[2].Args, PerTrial), {"--shard", "1/2", "--output", Dir + "/half"}))
                      .Code,
                  ExitOk);
    }
    // A shard changed by hand, as one who changes it on purpose would leave
    // it: with a checksum that fits, so that the checks of its fields are
    // what refuses it. `sealed` false keeps the checksum it was written with.
    static std::string Write(const std::string& name, std::string text, bool sealed = true) {
        const auto line = text.rfind("# checksum=");
        if (sealed && line != std::string::npos) text = SealShard(text.erase(line));
        const std::string path = Dir + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    static std::string Edited(const std::string& name, const std::string& from, const std::string& to, int k = 1,
                              bool sealed = true) {
        std::string text = ReadFile(S(k));
        const auto at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) text.replace(at, from.size(), to);
        return Write(name, text, sealed);
    }
    // Shard 1 without its trial of point 1.
    static std::string RowLost() {
        std::string text = ReadFile(Dir + "/s1");
        const auto row = text.find("\n1,1,");
        text.erase(row, text.find('\n', row + 1) - row);
        return Write("lost", text);
    }
    // Shard 1 with the last count of its first trial dropped.
    static std::string CountLost() {
        std::string text = ReadFile(Dir + "/s1");
        const auto next = text.find("\n1,1,");
        const auto last = text.rfind(' ', next);
        text.erase(last, next - last);
        return Write("short", text);
    }
    // Shard 1 with the first count of its trial of point 1 (population 100) as `count`.
    static std::string CountAs(const std::string& name, const std::string& count, bool sealed = true) {
        std::string text = ReadFile(Dir + "/s1");
        const auto row = text.find("\n1,1,");
        const auto first = text.find(',', row + 5) + 1;  // after point, trial and end seed
        text.replace(first, text.find(' ', first) - first, count);
        return Write(name, text, sealed);
    }
    static std::vector<std::string> Routed() {
        std::vector<std::string> set;
        for (int k = 0; k < 3; ++k)
            set.push_back(Edited("routed" + std::to_string(k), "# argument=",
                                 "# argument=\"--output\"\n# argument=" + QuotedText(Dir + "/pwned") + "\n# argument=", k));
        return set;
    }
    // Shard 1 without its last trial.
    static std::string LastRowLost() {
        std::string text = ReadFile(Dir + "/s1");
        const auto end = text.find("\n# end: ");
        const auto row = text.rfind('\n', end - 1);
        text.erase(row, end - row);
        return Write("lastlost", text);
    }
    // Shard 1/3 of the fixture's experiment, asked for with `args` (plus
    // `more` after them) instead of the fixture's words.
    static std::string Shard1Of(const TArgs& more, const std::string& name, TArgs args = Kinds[2].Args) {
        const std::string path = Dir + "/" + name;
        std::filesystem::remove(path);
        EXPECT_EQ(Invoke(ExperimentCommand, With(With(With(args, more), PerTrial), {"--shard", "1/3", "--output", path}))
                      .Code,
                  ExitOk);
        return path;
    }
    static std::string S(int k) { return Dir + "/s" + std::to_string(k); }
    static inline std::string Dir;
};

TEST_F(MergeChecks, RefusesEverySetThatIsNotOneWholeExperiment) {
    // Shard 1 holds trials 1, 4, 7 of the 9 (point 0 trial 1, point 1 trial 1, point 2 trial 1).
    const std::string shard1 = ReadFile(S(1));
    ASSERT_NE(shard1.find("\n1,1,"), std::string::npos);
    const struct {
        const char* Name;
        std::vector<std::string> Files;
        int Code;
        std::string Message;
    } cases[] = {
        {"a shard missing", {S(0), S(2)}, ExitFailure, "shard 1/3 is missing (2 of 3 shards given)"},
        {"a shard twice", {S(0), S(1), S(1), S(2)}, ExitFailure, "shard 1/3 is given twice: " + S(1) + " and " + S(1)},
        {"other settings", {S(0), Dir + "/foreign", S(2)}, ExitFailure,
         Dir + "/foreign does not belong with " + S(0) + ": it has '# command: lexidrift-cli experiment"},
        {"another set", {S(0), Dir + "/half", S(2)}, ExitFailure,
         Dir + "/half is shard 1/2 but " + S(0) + " is shard 0/3: they are not of one set"},
        {"halted", {S(0), Edited("halted", "# end: complete", "# end: interrupted"), S(2)}, ExitFailure,
         Dir + "/halted is unfinished (interrupted): run shard 1/3 again"},
        {"cut short", {S(0), Edited("cut", "# end: complete\n", ""), S(2)}, ExitFailure,
         Dir + "/cut: cut short (no end line): run its shard again"},
        {"a row garbled", {S(0), Edited("garbled", "\n1,1,", "\nx"), S(2)}, ExitFailure,
         Dir + "/garbled: not a shard file"},
        {"a trial lost", {S(0), RowLost(), S(2)}, ExitFailure,
         Dir + "/lost holds trial t=1 of point p=2 where trial t=1 of point p=1 belongs"},
        {"a trial moved", {S(0), Edited("moved", "\n1,1,", "\n1,2,"), S(2)}, ExitFailure,
         Dir + "/moved holds trial t=2 of point p=1 where trial t=1 of point p=1 belongs"},
        {"a count lost", {S(0), CountLost(), S(2)}, ExitFailure,
         Dir + "/short: trial t=1 of point p=0 has 39 counts instead of 40"},
        {"the last trial lost", {S(0), LastRowLost(), S(2)}, ExitFailure,
         Dir + "/lastlost lacks trial t=1 of point p=2 and those after it"},
        // Numbers no run writes: each field is read as its type and range.
        {"a count above the population", {S(0), CountAs("above", "101"), S(2)}, ExitFailure,
         "trial t=1 of point p=1 counts 101 active agents of a population of 100"},
        {"a count past 32 bits", {S(0), CountAs("wide", "4294967299"), S(2)}, ExitFailure,
         Dir + "/wide: not a shard file (count '4294967299')"},
        {"a count past 31 bits", {S(0), CountAs("wide31", "2147483648"), S(2)}, ExitFailure,
         Dir + "/wide31: not a shard file (count '2147483648')"},
        {"a count with a sign", {S(0), CountAs("sign", "+1"), S(2)}, ExitFailure,
         Dir + "/sign: not a shard file (count '+1')"},
        {"a count after two spaces", {S(0), CountAs("space", " 1"), S(2)}, ExitFailure,
         Dir + "/space: not a shard file (count '')"},
        {"a count with a leading zero", {S(0), CountAs("zero", "01"), S(2)}, ExitFailure,
         Dir + "/zero: not a shard file (count '01')"},
        {"an end seed past 32 bits", {S(0), Edited("seed", "\n1,1,", "\n1,1,4294967296"), S(2)}, ExitFailure,
         Dir + "/seed: not a shard file (end seed '4294967296"},
        // What no range can catch: a count, an end seed or a recorded line
        // changed within range, left with the checksum the run wrote.
        {"a count changed within range", {S(0), CountAs("changed", "7", false), S(2)}, ExitFailure,
         Dir + "/changed: changed after its run (its lines do not match its checksum): run its shard again"},
        {"a recorded line changed alike in every shard",
         {Edited("h0", "# command: ", "# command:  ", 0, false), Edited("h1", "# command: ", "# command:  ", 1, false),
          Edited("h2", "# command: ", "# command:  ", 2, false)},
         ExitFailure, Dir + "/h0: changed after its run"},
        {"a halt hidden", {S(0), Edited("unhalted", "# end: complete", "# end: complete ", 1, false), S(2)}, ExitFailure,
         Dir + "/unhalted: changed after its run"},
        {"the checksum lost", {S(0), Edited("unsealed", "\n# checksum=", "\n", 1, false), S(2)}, ExitFailure,
         Dir + "/unsealed: not a shard file (lines after its end)"},
        {"the checksum line cut", {S(0), Write("cutsum", ReadFile(S(1)).substr(0, ReadFile(S(1)).rfind("# checksum=")), false), S(2)},
         ExitFailure, Dir + "/cutsum: cut short (no checksum line after its end): run its shard again"},
        // Arguments that route the output: merge would obey them.
        // Every shard of the set alike, so that they belong together.
        {"a recorded --output", Routed(), ExitFailure,
         Dir + "/routed0: not a shard file (it records the argument '--output', which no shard records)"},
        {"a recorded --plot=", {S(0), Edited("plotted", "# argument=", "# argument=\"--plot=x.svg\"\n# argument="), S(2)},
         ExitFailure, "it records the argument '--plot=x.svg'"},
        // The same settings, but a switch that changes what merge writes.
        {"a switch only one shard was made with", {S(0), Shard1Of({"--json"}, "json"), S(2)}, ExitFailure,
         Dir + "/json does not belong with " + S(0) + ": it has '# command: lexidrift-cli experiment"},
        {"a recorded --jobs", {S(0), Edited("jobs", "# argument=", "# argument=\"--jobs\"\n# argument=\"4\"\n# argument="), S(2)},
         ExitFailure, "it records the argument '--jobs'"},
        // A shard's bytes are echoed escaped.
        {"control bytes", {S(0), Edited("control", "# shard=1/3", "# shard=\x1b[2J\r\x01/3"), S(2)}, ExitFailure,
         Dir + "/control: not a shard file (shard '\\x1b[2J\\r\\x01')"},
        {"a device of endless bytes", {"/dev/zero"}, ExitFailure, "/dev/zero: not a shard file of lexidrift-cli"},
        {"an empty file", {S(0), Edited("empty", ReadFile(S(1)), ""), S(2)}, ExitFailure,
         Dir + "/empty: empty, not a shard file"},
        {"no shard at all", {S(0), Dir + "/none", S(2)}, ExitFailure, "cannot read"},
        {"nothing given", {}, ExitUsage, "give the shard files to merge"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TResult r = Invoke(MergeCommand, c.Files);
        EXPECT_EQ(r.Code, c.Code);
        EXPECT_NE(r.Err.find(c.Message), std::string::npos) << r.Err;
        for (const char raw : {'\x1b', '\r', '\x01'}) EXPECT_EQ(r.Err.find(raw), std::string::npos) << r.Err;
        EXPECT_FALSE(std::filesystem::exists(Dir + "/pwned")) << "a recorded --output was obeyed";
    }
    // A table is no shard.
    const std::string table = Dir + "/table.csv";
    ASSERT_EQ(Invoke(ExperimentCommand, With(With(Kinds[2].Args, PerTrial), {"--output", table})).Code, ExitOk);
    const TResult r = Invoke(MergeCommand, {table});
    EXPECT_NE(r.Err.find("not a shard file"), std::string::npos) << r.Err;
    // And the output may not overwrite a shard.
    EXPECT_EQ(Invoke(MergeCommand, {S(0), S(1), S(2), "--output", S(1)}).Code, ExitUsage);
    EXPECT_EQ(ReadFile(S(1)), shard1);
}

// What editors and mail do to a shard changes nothing; nor does where the
// options stand among the shards.
TEST_F(MergeChecks, TakesShardsAsEditorsAndMailLeaveThem) {
    const TResult one = Invoke(MergeCommand, {S(0), S(1), S(2)});
    ASSERT_EQ(one.Code, ExitOk) << one.Err;
    std::string crlf;
    for (const char c : ReadFile(S(1))) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    std::ofstream(Dir + "/crlf", std::ios::binary) << crlf;
    std::ofstream(Dir + "/blank", std::ios::binary) << ReadFile(S(1)) << "\n\n";
    for (const char* edited : {"crlf", "blank"}) {
        SCOPED_TRACE(edited);
        const TResult r = Invoke(MergeCommand, {S(0), Dir + "/" + edited, S(2)});
        EXPECT_EQ(r.Code, ExitOk) << r.Err;
        EXPECT_EQ(r.Out, one.Out);
    }
    // Shards asked for in other words belong with the others: the same
    // settings in another order, as --x=v, or with a flag given again
    // before the value that counts. Merged, they give the one-process run's
    // bytes, worded as the first shard given.
    const TArgs& a = Kinds[2].Args;
    ASSERT_EQ(a[6], "--points");
    ASSERT_EQ(a[8], "--trials");
    const TArgs trialsFirst = With({"--trials", "3", "--points", "3"}, With(TArgs(a.begin(), a.begin() + 6),
                                                                           TArgs(a.begin() + 10, a.end())));
    const TArgs joined = With(With(TArgs(a.begin(), a.begin() + 6), {"--points=3", "--trials=3"}),
                              TArgs(a.begin() + 10, a.end()));
    const TArgs again = With({"--trials", "2", "--seed", "7"}, a);
    const struct {
        const char* Name;
        TArgs Args;
    } wordings[] = {{"in another order", trialsFirst}, {"as --x=v", joined}, {"a flag given again", again}};
    for (const auto& w : wordings) {
        SCOPED_TRACE(w.Name);
        const std::string shard = Shard1Of({}, "worded", w.Args);
        const TResult r = Invoke(MergeCommand, {S(0), shard, S(2)});
        EXPECT_EQ(r.Code, ExitOk) << r.Err;
        EXPECT_EQ(r.Out, one.Out);
        const TResult first = Invoke(MergeCommand, {shard, S(0), S(2)});
        EXPECT_EQ(first.Code, ExitOk) << first.Err;
        const TResult alone = Invoke(ExperimentCommand, With(w.Args, PerTrial));
        ASSERT_EQ(alone.Code, ExitOk) << alone.Err;
        EXPECT_EQ(first.Out, alone.Out);
    }
    // --plot takes its value wherever it stands (this test program is
    // given no chart files, so the plot is refused, not read as a shard).
    const TResult plot = Invoke(MergeCommand, {"--plot", Dir + "/m.svg", S(0), S(1), S(2)});
    EXPECT_EQ(plot.Code, ExitUsage) << plot.Err;
    EXPECT_NE(plot.Err.find("--plot needs the build with the desktop application"), std::string::npos) << plot.Err;
    // --output before, between and after the shards.
    const std::vector<std::vector<std::string>> orders = {{"--output", Dir + "/m.csv", S(0), S(1), S(2)},
                                                          {S(0), "--output", Dir + "/m.csv", S(1), S(2)},
                                                          {S(0), S(1), S(2), "--output", Dir + "/m.csv"}};
    for (const auto& args : orders) {
        std::filesystem::remove(Dir + "/m.csv");
        const TResult r = Invoke(MergeCommand, args);
        EXPECT_EQ(r.Code, ExitOk) << r.Err;
        EXPECT_EQ(ReadFile(Dir + "/m.csv"), one.Out);
    }
}

TEST_F(MergeChecks, ShardsOfAFileCarryTheDocumentTheySearched) {
    const std::string folder = Folder("document");
    const std::string document = folder + "/doc.txt";
    std::ofstream(document, std::ios::binary) << "qqabcdeqq\r\nqqabcqeqq\tabzde\x01qq";
    const TArgs args = {"--document", document, "--search", "abcde", "--population", "50", "--trials", "3",
                        "--experiment-max-iterations", "10", "--streams", "per-trial"};
    const TResult one = Invoke(ExperimentCommand, args);
    ASSERT_EQ(one.Code, ExitOk) << one.Err;
    std::vector<std::string> shards;
    for (int k = 0; k < 2; ++k) {
        shards.push_back(folder + "/shard" + std::to_string(k));
        ASSERT_EQ(Invoke(ExperimentCommand, With(args, {"--shard", std::to_string(k) + "/2", "--output", shards.back()})).Code,
                  ExitOk);
    }
    // The document is gone by the time of the merge.
    std::filesystem::remove(document);
    const TResult merged = Invoke(MergeCommand, shards);
    ASSERT_EQ(merged.Code, ExitOk) << merged.Err;
    EXPECT_EQ(merged.Out, one.Out);
}

// Asks to stop as soon as the first trial of the experiment is in.
class TStopAfterFirstTrial : public TProgressSink {
public:
    void SetOverallProgress(std::int64_t done, std::int64_t) override { Done = done; }
    bool StopRequested() const override { return Done >= 1; }
    std::int64_t Done = 0;
};

// A halt hands out no further trial but lets those under way finish: with
// both trials of the point under way the point still completes; with a
// third trial waiting it stays unfinished, with the two trials counted and
// averaged, the same average as the complete run of two trials.
TEST(PerTrialWorkers, AHaltLetsTheTrialsUnderWayFinishAndHandsOutNoMore) {
    TDataArray twoTrials;
    for (const std::int32_t trials : {2, 3}) {
        SCOPED_TRACE(trials);
        SearchSettings settings;
        settings.Trials = std::to_string(trials);
        settings.ExperimentMaxIterations = "20";
        settings.Population = "300";
        TParallelPlan plan;
        plan.Mode = TStreamsMode::PerTrial;
        plan.Jobs = 2;
        const TWorkerFlow flow = [&](TTrialStreams& streams) -> std::string {
            lexidrift::testing::TRecorder silent;
            TExperiment run(settings, TExperimentSinks{silent, silent, silent, silent, silent});
            run.SetTrialStreams(&streams);
            run.DoStatsClick();
            return "";
        };
        TCommandStreams streams(7, 1, trials, plan, flow);
        lexidrift::testing::TRecorder sinks;
        TStopAfterFirstTrial halt;
        TExperiment experiment(settings, TExperimentSinks{sinks, halt, sinks, sinks, sinks});
        experiment.SetTrialStreams(&streams);
        const TExperimentResult& result = experiment.DoStatsClick();
        streams.Finish();
        EXPECT_EQ(streams.FinishedTrials(), std::vector<std::int32_t>{2});
        EXPECT_EQ(result.End, trials == 2 ? TExperimentResult::TEnd::Completed : TExperimentResult::TEnd::Stopped);
        ASSERT_EQ(result.Data.size(), 20u);
        if (trials == 2)
            twoTrials = result.Data;
        else
            EXPECT_EQ(result.Data, twoTrials);
    }
}

// The streams of a worker that write to `fd` each point it has passed. A
// worker passes a point once it is handed a trial of a later one, so what
// it writes tells the test how far the hand-out has gone.
class TPassingStreams : public TTrialStreams {
public:
    TPassingStreams(TTrialStreams& inner, int fd) : Inner(inner), Fd(fd) {}
    void BeforeSearchSpace(std::int32_t point) override { Inner.BeforeSearchSpace(point); }
    TDataArray AverageTrials(TSDN& network, const SearchSettings& settings, TProgressSink& progress,
                             std::int32_t point, std::int32_t t, std::int32_t m) override {
        TDataArray data = Inner.AverageTrials(network, settings, progress, point, t, m);
        if (::write(Fd, &point, sizeof point) != sizeof point) _exit(1);
        return data;
    }

private:
    TTrialStreams& Inner;
    int Fd;
};

// Waits until a worker has written that it passed `point` or a later one;
// false only at the bound, which is there for a failing build.
bool WaitForPass(int fd, std::int32_t point) {
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(bound - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
        std::int32_t passed = -1;
        if (::read(fd, &passed, sizeof passed) != sizeof passed) return false;
        if (passed >= point) return true;
    }
}

// A report that takes long: the first (after the first trial is in) lasts
// until a worker has passed `Until` (if Until >= 0), which can happen only if
// trials go on being handed out while it lasts; it may ask for a stop.
// Every report it makes is made aside, as a script's callback is.
class TLongReport : public TProgressSink {
public:
    TLongReport(int fd, std::int32_t until, bool stop, const TCommandStreams& streams)
        : Fd(fd), Until(until), Stop(stop), Streams(streams) {}
    void OfferAside(TWorkAside* aside) override { Aside = aside; }
    void SetOverallProgress(std::int64_t, std::int64_t) override {
        {
            const TWorkAsideScope beside(Aside);
            if (Reports++ == 0) {
                Offered = Aside != nullptr;
                Reached = Until < 0 || WaitForPass(Fd, Until);
            }
        }
        // After End() the aside no longer touches the streams.
        if (Reports == 1 && Stop) {
            Stopped = true;
            HandedOutAtStop = Streams.HandedOut();
        }
    }
    bool StopRequested() const override { return Stopped; }

    int Fd;
    std::int32_t Until;
    bool Stop;
    const TCommandStreams& Streams;
    TWorkAside* Aside = nullptr;
    int Reports = 0;
    bool Offered = false;
    bool Reached = false;
    bool Stopped = false;
    std::int64_t HandedOutAtStop = -1;
};

// A population sweep 400, 500, ... of few trials to each of many points,
// so that the workers' passes tell how far the hand-out has gone; the same
// sweep with any sink, workers or none.
struct TLongReportSweep {
    std::int32_t Points;
    std::int32_t Trials;
    std::int32_t Initial;
    SearchSettings Settings;
    TLongReportSweep(std::int32_t points, std::int32_t trials, std::int32_t initial = 400)
        : Points(points), Trials(trials), Initial(initial) {
        Settings.ParameterToVary = pvAgentPopulation;
        Settings.Trials = std::to_string(trials);
        Settings.ExperimentMaxIterations = "60";
    }
    TExperimentResult Run(TProgressSink& progress, TCommandStreams& streams) const {
        lexidrift::testing::TRecorder sinks;
        sinks.Answers = {Initial, 100, Points};
        TExperiment experiment(Settings, TExperimentSinks{sinks, progress, sinks, sinks, sinks});
        experiment.SetTrialStreams(&streams);
        return experiment.DoStatsClick();
    }
    // Without workers.
    TExperimentResult Alone() const {
        TParallelPlan plan;
        plan.Mode = TStreamsMode::PerTrial;
        TCommandStreams one(7, Points, Trials, plan, Flow(-1));
        TProgressSink silent;
        return Run(silent, one);
    }
    TWorkerFlow Flow(int passFd) const {
        return [this, passFd](TTrialStreams& streams) -> std::string {
            TPassingStreams passing(streams, passFd);
            lexidrift::testing::TRecorder silent;
            silent.Answers = {Initial, 100, Points};
            TExperiment run(Settings, TExperimentSinks{silent, silent, silent, silent, silent});
            run.SetTrialStreams(&passing);
            run.DoStatsClick();
            return "";
        };
    }
};

std::vector<double> Convergence(const TExperimentResult& r) {
    std::vector<double> values;
    for (const auto& p : r.Points) values.push_back(p.Convergence);
    return values;
}

// While a report takes long the workers go on: the first report lasts
// until the last point's trial is handed out. The experiment is the one a
// single process computes, trial for trial.
TEST(PerTrialWorkers, AReportThatTakesLongDoesNotHoldUpTheWorkers) {
    const TLongReportSweep sweep(30, 1);
    const TExperimentResult expected = sweep.Alone();
    ASSERT_EQ(expected.End, TExperimentResult::TEnd::Completed);

    int pipe[2];
    ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
    TParallelPlan plan;
    plan.Mode = TStreamsMode::PerTrial;
    plan.Jobs = 2;
    TCommandStreams streams(7, sweep.Points, sweep.Trials, plan, sweep.Flow(pipe[1]));
    ::close(pipe[1]);
    TLongReport report(pipe[0], sweep.Points - 2, false, streams);
    const TExperimentResult result = sweep.Run(report, streams);
    streams.Finish();
    ::close(pipe[0]);
    EXPECT_TRUE(report.Offered);
    EXPECT_TRUE(report.Reached) << "no trial was handed out while the report lasted";
    EXPECT_EQ(result.End, TExperimentResult::TEnd::Completed);
    EXPECT_EQ(Convergence(result), Convergence(expected));
    EXPECT_EQ(streams.HandedOut(), sweep.Points);
}

// A stop asked in a report made aside: the trials handed out while it
// lasted are under way, and none is handed out after it, in the reports of
// the trials under way either. What was finished is the single process's.
TEST(PerTrialWorkers, AStopAskedInALongReportHandsOutNoMoreAfterIt) {
    const struct {
        const char* Name;
        TLongReportSweep Sweep;
        std::int32_t Until;
    } cases[] = {
        // Until a worker has passed point 0: it finished a trial while the
        // report lasted and was handed one of point 1.
        {"the report lasts until trials were handed out", TLongReportSweep(10, 4), 0},
        // At once, with point 0 unfinished: its trials under way come in
        // and are told while a worker is free, and the last is never handed out.
        {"the report asks at once, long trials", TLongReportSweep(3, 4, 10000), -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TLongReportSweep& sweep = c.Sweep;
        const TExperimentResult whole = sweep.Alone();
        int pipe[2];
        ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
        TParallelPlan plan;
        plan.Mode = TStreamsMode::PerTrial;
        plan.Jobs = 2;
        TCommandStreams streams(7, sweep.Points, sweep.Trials, plan, sweep.Flow(pipe[1]));
        ::close(pipe[1]);
        TLongReport report(pipe[0], c.Until, true, streams);
        const TExperimentResult result = sweep.Run(report, streams);
        streams.Finish();
        ::close(pipe[0]);
        ASSERT_TRUE(report.Reached);
        // The trials that came in while it lasted were told after it.
        EXPECT_GT(report.Reports, 1);
        if (c.Until >= 0) {
            EXPECT_GT(report.HandedOutAtStop, sweep.Trials);
        }
        EXPECT_EQ(streams.HandedOut(), report.HandedOutAtStop);
        std::int64_t finished = 0;
        for (const std::int32_t n : streams.FinishedTrials()) finished += n;
        EXPECT_GE(finished, 1);
        EXPECT_LE(finished, report.HandedOutAtStop);
        EXPECT_EQ(result.End, TExperimentResult::TEnd::Stopped);
        const std::vector<double> kept = Convergence(result);
        const std::vector<double> all = Convergence(whole);
        ASSERT_LT(kept.size(), all.size());
        EXPECT_EQ(kept, std::vector<double>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(kept.size())));
    }
}

// ---- lexidrift-cli as a process ----

using clitest::Children;
using clitest::CpuTicks;

// Long enough that the workers are inside their trials when the test acts,
// whatever the machine's speed: the test waits for their CPU time.
const std::vector<std::string> LongSweep = {
    "experiment", "--streams", "per-trial", "--jobs", "2", "--parameter", "population", "--initial", "2000",
    "--step", "1000", "--points", "50", "--trials", "40", "--experiment-max-iterations", "200", "--seed", "3"};

// Few trials to many points, each trial long: a worker killed a second of
// CPU time in is points past the trial numbers, so a message that put the
// point where the trial goes (or the other way round) names a trial that
// does not exist.
const std::vector<std::string> FewTrialsManyPoints = {
    "experiment", "--streams", "per-trial", "--jobs", "2", "--parameter", "population", "--initial", "10000",
    "--step", "1000", "--points", "50", "--trials", "4", "--experiment-max-iterations", "1000", "--seed", "3"};

TEST(PerTrialProcess, AWorkerKilledInItsTrialIsReportedAndNoAverageIsWritten) {
    const std::string folder = Folder("killed");
    std::ofstream(folder + "/a.csv") << "earlier\n";
    for (const bool toFile : {true, false}) {
        SCOPED_TRACE(toFile ? "--output" : "standard output");
        auto args = FewTrialsManyPoints;
        if (toFile) args.insert(args.end(), {"--output", "a.csv"});
        clitest::TProcess process(args, folder, {toFile ? "" : folder + "/stdout.txt", {}});
        std::vector<pid_t> workers;
        ASSERT_TRUE(clitest::WaitFor([&] {
            workers = Children(process.Pid());
            // Well into the sweep: points past the trial numbers.
            return workers.size() == 2 && CpuTicks(workers[0]) >= 150;
        }));
        kill(workers[0], SIGKILL);
        const clitest::TProcessEnd end = process.Wait();
        EXPECT_EQ(end.Code, ExitFailure);
        // "worker K (process PID) died on trial t=T of point p=P: killed by signal 9 (Killed)"
        const auto named = end.Err.find(" (process " + std::to_string(workers[0]) + ") died on trial t=");
        ASSERT_NE(named, std::string::npos) << end.Err;
        EXPECT_TRUE(end.Err.compare(named - 8, 8, "worker 1") == 0 || end.Err.compare(named - 8, 8, "worker 2") == 0)
            << end.Err;
        const auto point = end.Err.find(" of point p=", named);
        ASSERT_NE(point, std::string::npos) << end.Err;
        EXPECT_NE(end.Err.find(": killed by signal 9", point), std::string::npos) << end.Err;
        const auto trial = end.Err.find("trial t=", named);
        ASSERT_NE(trial, std::string::npos) << end.Err;
        const int killedTrial = std::stoi(end.Err.substr(trial + 8));
        const int killedPoint = std::stoi(end.Err.substr(point + 12));
        EXPECT_LT(killedTrial, 4) << end.Err;
        EXPECT_GE(killedPoint, 4) << "killed too early to tell the trial from the point: " << end.Err;
        // The other worker is gone with the command.
        EXPECT_TRUE(clitest::WaitFor([&] { return kill(workers[1], 0) != 0; }, std::chrono::seconds(30)));
        if (toFile) {
            EXPECT_EQ(ReadFile(folder + "/a.csv"), "earlier\n");
        } else {
            const std::string out = ReadFile(folder + "/stdout.txt");
            EXPECT_NE(out.find("# incomplete: error: worker "), std::string::npos) << out;
            EXPECT_LT(DataLines(out).size(), 51u);
            // Points are written in order once all their trials are in, so
            // the killed trial's point is not among the written ones (the
            // other worker may still hold a trial of an earlier point).
            EXPECT_GE(static_cast<std::size_t>(killedPoint), DataLines(out).size() - 1) << end.Err << out;
        }
    }
}

// A worker stopped with kill -STOP never answers: the command names it, says
// when it goes on, and one Ctrl-C ends the experiment without waiting for it.
TEST(PerTrialProcess, AStoppedWorkerIsNamedAndAHaltDoesNotWaitForIt) {
    const std::string folder = Folder("stopped");
    auto args = FewTrialsManyPoints;
    args.insert(args.end(), {"--output", "a.csv"});
    clitest::TProcess process(args, folder, {"", {}});
    std::vector<pid_t> workers;
    ASSERT_TRUE(clitest::WaitFor([&] {
        workers = Children(process.Pid());
        // Well into the sweep: points past the trial numbers.
        return workers.size() == 2 && CpuTicks(workers[0]) >= 150;
    }));
    const std::string name = " (process " + std::to_string(workers[0]) + ") is stopped (Stopped (signal)) ";
    const auto count = [&](const std::string& text) {
        const std::string err = clitest::Slurp(folder + "/stderr.txt");
        std::size_t n = 0;
        for (auto at = err.find(text); at != std::string::npos; at = err.find(text, at + 1)) ++n;
        return n;
    };
    kill(workers[0], SIGSTOP);
    ASSERT_TRUE(clitest::WaitFor([&] { return count(name) == 1; })) << clitest::Slurp(folder + "/stderr.txt");
    {
        const std::string err = clitest::Slurp(folder + "/stderr.txt");
        const auto where = err.find(name + "on trial t=");
        ASSERT_NE(where, std::string::npos) << err;
        const auto trial = where + name.size() + 11;
        const auto point = err.find(" of point p=", trial);
        ASSERT_NE(point, std::string::npos) << err;
        EXPECT_LT(std::stoi(err.substr(trial)), 4) << err;
        EXPECT_GE(std::stoi(err.substr(point + 12)), 4) << err;
    }
    kill(workers[0], SIGCONT);
    ASSERT_TRUE(clitest::WaitFor([&] { return count(" (process " + std::to_string(workers[0]) + ") goes on") == 1; }));
    kill(workers[0], SIGSTOP);
    ASSERT_TRUE(clitest::WaitFor([&] { return count(name) == 2; }));
    process.Signal(SIGINT);
    ASSERT_TRUE(clitest::WaitFor([&] { return !process.Running(); }, std::chrono::seconds(60)))
        << "the halt waited for the stopped worker";
    const clitest::TProcessEnd end = process.Wait();
    EXPECT_EQ(end.Code, 128 + SIGINT) << end.Err;
    EXPECT_NE(end.Err.find("kill -CONT " + std::to_string(workers[0]) + " lets it go on"), std::string::npos) << end.Err;
    for (const pid_t w : workers) EXPECT_TRUE(clitest::WaitFor([&] { return kill(w, 0) != 0; }, std::chrono::seconds(30)));
    EXPECT_NE(ReadFile(folder + "/a.csv").find("\n# incomplete: interrupted\n"), std::string::npos);
}

// Ctrl-C reaches the whole foreground process group, a closed terminal or
// `kill -TERM -PGID` the whole group too: the workers leave the halt to the
// command, which ends as for a signal to it alone.
TEST(PerTrialProcess, AHaltSignalToTheWholeGroupHaltsLikeOneToTheCommand) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        const std::string folder = Folder("group");
        auto args = LongSweep;
        args.insert(args.end(), {"--output", "a.csv"});
        clitest::TProcess::TOptions options;
        options.OwnGroup = true;
        clitest::TProcess process(args, folder, options);
        std::vector<pid_t> workers;
        ASSERT_TRUE(clitest::WaitFor([&] {
            workers = Children(process.Pid());
            return workers.size() == 2 && CpuTicks(workers[0]) >= 20;
        }));
        // The workers ignore every halt signal, whatever the command had.
        for (const pid_t w : workers) {
            std::ifstream status("/proc/" + std::to_string(w) + "/status");
            unsigned long long ignored = 0;
            for (std::string line; std::getline(status, line);)
                if (line.rfind("SigIgn:", 0) == 0) ignored = std::stoull(line.substr(7), nullptr, 16);
            for (const int s : {SIGINT, SIGTERM, SIGHUP}) EXPECT_TRUE(ignored >> (s - 1) & 1) << "worker " << w << ", signal " << s;
        }
        kill(-process.Pid(), signal);
        const clitest::TProcessEnd end = process.Wait();
        EXPECT_EQ(end.Code, 128 + signal) << end.Err;
        EXPECT_EQ(end.Err.find("died"), std::string::npos) << end.Err;
        EXPECT_NE(ReadFile(folder + "/a.csv").find("\n# incomplete: interrupted\n"), std::string::npos);
    }
}

TEST(PerTrialProcess, SigtermStopsEveryWorkerAfterItsTrialAndKeepsTheFinishedPoints) {
    const std::string folder = Folder("halted");
    auto args = LongSweep;
    args.insert(args.end(), {"--output", "a.csv", "--trials-output", "t.csv"});
    clitest::TProcess process(args, folder, {"", {}});
    std::vector<pid_t> workers;
    // Long enough into the run that a point or more is finished on most machines.
    ASSERT_TRUE(clitest::WaitFor([&] {
        workers = Children(process.Pid());
        return workers.size() == 2 && CpuTicks(workers[0]) >= 150;
    }));
    process.Signal(SIGTERM);
    const clitest::TProcessEnd end = process.Wait();
    EXPECT_EQ(end.Code, 128 + SIGTERM) << end.Err;
    for (const pid_t w : workers) EXPECT_NE(kill(w, 0), 0) << "worker " << w << " outlived the command";
    const std::string out = ReadFile(folder + "/a.csv");
    EXPECT_NE(out.find("\n# incomplete: interrupted\n"), std::string::npos) << out;
    const auto from = out.find("# finished_trials=");
    ASSERT_NE(from, std::string::npos) << out;
    const auto to = out.find(" of 40 per point\n", from);
    ASSERT_NE(to, std::string::npos) << out;
    const std::string finished = out.substr(from + 18, to - from - 18);

    // The points written are those of an uninterrupted run, and each of them had all its trials.
    auto rows = DataLines(out);
    ASSERT_GE(rows.size(), 1u);
    rows.erase(rows.begin());
    std::vector<int> counts;
    std::istringstream list(finished);
    for (std::string n; std::getline(list, n, ',');) counts.push_back(std::stoi(n));
    ASSERT_EQ(counts.size(), 50u);
    for (std::size_t p = 0; p < rows.size(); ++p) EXPECT_EQ(counts[p], 40) << p;
    // The trials file holds the trials of the points written, no more.
    const std::string trials = ReadFile(folder + "/t.csv");
    EXPECT_NE(trials.find("\n# incomplete: interrupted\n"), std::string::npos);
    const auto trialRows = DataLines(trials);
    ASSERT_EQ(trialRows.size(), 1 + rows.size() * 40);
    for (std::size_t r = 1; r < trialRows.size(); ++r)
        EXPECT_EQ(trialRows[r].substr(0, trialRows[r].find(',')), std::to_string((r - 1) / 40)) << r;
    if (rows.size() < 50) {
        EXPECT_LT(counts[rows.size()], 40);
    }
    if (!rows.empty()) {
        TArgs reference(LongSweep.begin() + 1, LongSweep.end());
        reference = With(reference, {"--jobs", "1", "--points", std::to_string(rows.size() < 2 ? 2 : rows.size())});
        const TResult whole = Invoke(ExperimentCommand, reference);
        ASSERT_EQ(whole.Code, ExitOk) << whole.Err;
        auto expected = DataLines(whole.Out);
        expected.erase(expected.begin());
        expected.resize(rows.size());
        EXPECT_EQ(rows, expected);
    }
}

TEST(PerTrialProcess, AHaltedShardKeepsItsFinishedTrialsAndSaysItIsUnfinished) {
    const std::string folder = Folder("halted-shard");
    auto args = LongSweep;
    args.insert(args.end(), {"--shard", "0/2", "--output", "s0"});
    clitest::TProcess process(args, folder, {"", {}});
    ASSERT_TRUE(clitest::WaitFor([&] {
        const auto workers = Children(process.Pid());
        return workers.size() == 2 && CpuTicks(workers[0]) >= 20;
    }));
    process.Signal(SIGINT);
    const clitest::TProcessEnd end = process.Wait();
    EXPECT_EQ(end.Code, 128 + SIGINT) << end.Err;
    const std::string shard = ReadFile(folder + "/s0");
    EXPECT_NE(shard.find("\n# end: interrupted\n# checksum=fnv1a64:"), std::string::npos) << shard.substr(0, 200);
    EXPECT_EQ(shard.rfind("\n# checksum=fnv1a64:"), shard.size() - 37) << shard.substr(shard.size() - 40);
    // Its finished trials are all of shard 0: even global indices.
    for (const auto& row : DataLines(shard)) {
        if (row.rfind("point,", 0) == 0) continue;
        const int point = std::stoi(row), trial = std::stoi(row.substr(row.find(',') + 1));
        EXPECT_EQ((point * 40 + trial) % 2, 0) << row;
    }
}

}  // namespace
}  // namespace lexidrift::cli
