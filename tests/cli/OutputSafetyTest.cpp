// A user's earlier results survive every command that is refused, fails or is
// killed; a halted command leaves files that say they are incomplete; write
// failures on standard output are reported. lexidrift-cli runs as a process.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>

#include "CliTestSupport.h"
#include "ProcessSupport.h"

using namespace clitest;

namespace {

const std::string Earlier = "earlier good results\n";

enum class TAfter {
    Intact,      // byte for byte as before
    Complete,    // replaced, last line "# complete"
    Incomplete,  // replaced, last line "# incomplete: interrupted"
};

struct TFaultCase {
    const char* Name;
    std::vector<std::string> Args;
    std::vector<std::pair<std::string, TAfter>> Files;  // each exists with `Earlier` before the command
    int Code = 0;                // expected exit code, or -1 for an end by `Signal`
    int Signal = 0;              // nonzero: ended by one of the signals sent
    const char* Err = "";        // a text stderr must hold
    std::vector<int> Send = {};  // sent in this order once an output is under way
    std::vector<int> Ignored = {};
    std::string Stdout = "";     // "" for /dev/null
    std::size_t Rows = 0;        // nonzero: the table rows each replaced file must hold
};

const std::vector<std::string> LongRun = {"run",        "--termination", "continuous", "--limit", "2000000000",
                                          "--population", "100",         "--trace",    "a.csv",   "--agents",
                                          "b.csv"};
const std::vector<std::string> LongExperiment = {
    "experiment", "--parameter", "population", "--initial", "100",   "--step",   "100", "--points", "50",
    "--trials",   "10000",       "--experiment-max-iterations", "1000", "--output", "a.csv"};

std::string LastLine(const std::string& text) {
    if (text.empty()) return "";
    const auto end = text.back() == '\n' ? text.size() - 1 : text.size();
    const auto start = text.rfind('\n', end == 0 ? 0 : end - 1);
    return text.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1));
}

// Rows of a table, without '#' lines and the column names.
std::size_t DataRows(const std::string& text) {
    std::size_t rows = 0;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#') ++rows;
    return rows > 0 ? rows - 1 : 0;
}

std::string FreshFolder(const std::string& name) {
    const std::string folder = TempPath("safety-" + name);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

TEST(OutputSafety, EarlierFilesSurviveRefusalsFailuresAndKills) {
    const std::vector<TFaultCase> cases = {
        // Refused or failed before any work: nothing is touched.
        {"experiment, bad seed", {"experiment", "--seed", "0xZZ", "--output", "a.csv"}, {{"a.csv", TAfter::Intact}}, 2,
         0, "--seed"},
        {"experiment, a population sweep a lattice cannot hold",
         {"experiment", "--parameter", "population", "--network", "lattice", "--lattice-width", "20",
          "--lattice-height", "20", "--initial", "100", "--step", "100", "--points", "4", "--output", "a.csv",
          "--trials-output", "b.csv", "--json"},
         {{"a.csv", TAfter::Intact}, {"b.csv", TAfter::Intact}}, 2, 0,
         "--parameter population: 100 agents leave cells of a 20 x 20 lattice without an agent (it needs 400"},
        {"experiment, no document without the generator", {"experiment", "--generate", "no", "--output", "a.csv"},
         {{"a.csv", TAfter::Intact}}, 1, 0, "There is no current search space"},
        {"experiment, a text without a search string", {"experiment", "--text", "abc", "--output", "a.csv"},
         {{"a.csv", TAfter::Intact}}, 1, 0, "There is no current search space"},
        {"run, agents into a missing folder", {"run", "--limit", "2", "--trace", "a.csv", "--agents", "no/such/x.csv"},
         {{"a.csv", TAfter::Intact}}, 1, 0, "cannot write 'no/such/x.csv'"},
        {"generate, model into a missing folder", {"generate", "--document-out", "a.txt", "--model-out", "no/such/x"},
         {{"a.txt", TAfter::Intact}}, 1, 0, "cannot write 'no/such/x'"},
        {"run, into a directory", {"run", "--limit", "2", "--trace", "a.csv", "--agents", "."},
         {{"a.csv", TAfter::Intact}}, 1, 0, "Is a directory"},
        // Paths that coincide.
        {"run, trace and agents alike", {"run", "--limit", "2", "--trace", "a.csv", "--agents", "./a.csv"},
         {{"a.csv", TAfter::Intact}}, 2, 0, "--trace and --agents name the same file"},
        {"generate, document and model alike", {"generate", "--document-out", "a.txt", "--model-out", "a.txt"},
         {{"a.txt", TAfter::Intact}}, 2, 0, "name the same file"},
        {"experiment, output and plot alike",
         {"experiment", "--trials", "1", "--output", "a.svg", "--plot", "a.svg"}, {{"a.svg", TAfter::Intact}}, 2, 0,
         "name the same file"},
        {"run, trace over its own document", {"run", "--document", "a.csv", "--search", "good", "--trace", "a.csv"},
         {{"a.csv", TAfter::Intact}}, 2, 0, "--trace would overwrite the document of --document"},
        {"experiment, output over its own document",
         {"experiment", "--document", "a.csv", "--search", "good", "--output", "a.csv"}, {{"a.csv", TAfter::Intact}},
         2, 0, "--output would overwrite the document of --document"},
        {"run, trace and agents both on standard output", {"run", "--limit", "2", "--trace", "-", "--agents", "-"},
         {}, 2, 0, "cannot both write to standard output"},
#ifdef LEXIDRIFT_CLI_PLOTS
        // A plot that cannot be written: one line, no empty file, and the
        // table is not replaced either.
        {"experiment, plot into a missing folder",
         {"experiment", "--trials", "1", "--experiment-max-iterations", "5", "--output", "a.csv", "--plot",
          "no/such/x.png"},
         {{"a.csv", TAfter::Intact}}, 1, 0, "lexidrift-cli experiment: cannot write 'no/such/x.png': No such file or directory\n"},
        {"experiment, plot of no known format",
         {"experiment", "--trials", "1", "--output", "a.csv", "--plot", "x.txt"}, {{"a.csv", TAfter::Intact}}, 2, 0,
         "--plot: 'x.txt' must end in .png or .svg"},
#endif
        // A good end replaces the files, marked complete.
        {"run that ends well", {"run", "--limit", "3", "--population", "50", "--trace", "a.csv", "--agents", "b.csv"},
         {{"a.csv", TAfter::Complete}, {"b.csv", TAfter::Complete}}, 0},
        // One halt signal: what was finished, marked incomplete.
        {"run, SIGTERM", LongRun, {{"a.csv", TAfter::Incomplete}, {"b.csv", TAfter::Incomplete}}, 128 + SIGTERM, 0,
         "", {SIGTERM}},
        {"run, SIGHUP", LongRun, {{"a.csv", TAfter::Incomplete}, {"b.csv", TAfter::Incomplete}}, 128 + SIGHUP, 0, "",
         {SIGHUP}},
        {"run, SIGINT", LongRun, {{"a.csv", TAfter::Incomplete}, {"b.csv", TAfter::Incomplete}}, 128 + SIGINT, 0, "",
         {SIGINT}},
        {"experiment, SIGTERM", LongExperiment, {{"a.csv", TAfter::Incomplete}}, 128 + SIGTERM, 0,
         "interrupted; ", {SIGTERM}},
        // Average Activity keeps the trials finished so far (at least the
        // first: a stop is taken between trials), averaged.
        {"average activity, SIGTERM",
         {"experiment", "--trials", "10000", "--experiment-max-iterations", "300", "--population", "1000", "--output",
          "a.csv"},
         {{"a.csv", TAfter::Incomplete}}, 128 + SIGTERM, 0, "interrupted; ", {SIGTERM}, {}, "", 300},
        // A second signal ends the process at once; nothing is harmed.
        {"run, Ctrl-C then SIGTERM", LongRun, {{"a.csv", TAfter::Intact}, {"b.csv", TAfter::Intact}}, -1, SIGTERM, "",
         {SIGINT, SIGTERM}},
        {"experiment, SIGTERM then SIGHUP", LongExperiment, {{"a.csv", TAfter::Intact}}, -1, SIGHUP, "",
         {SIGTERM, SIGHUP}},
        // Started with SIGINT ignored (a background job): Ctrl-C stays
        // ignored, so SIGTERM is the first halt signal.
        {"run, SIGINT ignored from the start", LongRun,
         {{"a.csv", TAfter::Incomplete}, {"b.csv", TAfter::Incomplete}}, 128 + SIGTERM, 0, "", {SIGINT, SIGTERM},
         {SIGINT}},
        // Standard output that cannot be written.
        {"generate into a full device", {"generate"}, {}, 1, 0, "cannot write standard output: No space left on device",
         {}, {}, "/dev/full"},
        {"experiment into a full device", {"experiment", "--trials", "1", "--experiment-max-iterations", "5"}, {}, 1, 0,
         "cannot write standard output: No space left on device", {}, {}, "/dev/full"},
        {"run --json into a full device", {"run", "--limit", "2", "--population", "50", "--json"}, {}, 1, 0,
         "cannot write standard output: No space left on device", {}, {}, "/dev/full"},
        {"run --trace - into a full device, agents kept",
         {"run", "--limit", "2", "--population", "50", "--trace", "-", "--agents", "b.csv"}, {{"b.csv", TAfter::Intact}},
         1, 0, "cannot write standard output: No space left on device", {}, {}, "/dev/full"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string folder = FreshFolder("faults");
        for (const auto& [name, after] : c.Files) std::ofstream(folder + "/" + name, std::ios::binary) << Earlier;
        TProcess process(c.Args, folder, {c.Stdout, c.Ignored});
        if (!c.Send.empty()) {
            // Once a temporary output exists, the handlers are in place and
            // the work is under way.
            ASSERT_TRUE(WaitFor([&] { return !FilesStartingWith(folder, ".incomplete-").empty(); }));
            process.SignalTogether(c.Send);
        }
        ASSERT_TRUE(WaitFor([&] { return !process.Running(); })) << "still running";
        const TProcessEnd end = process.Wait();
        EXPECT_EQ(end.Code, c.Code) << end.Err;
        // Two signals pending at once arrive lowest number first: either
        // may be the second one.
        if (c.Signal)
            EXPECT_NE(std::find(c.Send.begin(), c.Send.end(), end.Signal), c.Send.end()) << end.Signal;
        else
            EXPECT_EQ(end.Signal, 0) << end.Err;
        EXPECT_NE(end.Err.find(c.Err), std::string::npos) << end.Err;
        for (const auto& [name, after] : c.Files) {
            SCOPED_TRACE(name);
            const std::string now = Slurp(folder + "/" + name);
            switch (after) {
                case TAfter::Intact: EXPECT_EQ(now, Earlier); break;
                case TAfter::Complete: EXPECT_EQ(LastLine(now), "# complete"); break;
                case TAfter::Incomplete:
                    EXPECT_EQ(LastLine(now).rfind("# incomplete: interrupted", 0), 0u) << LastLine(now);
                    EXPECT_EQ(now.rfind("# lexidrift-cli ", 0), 0u) << "the header of a replaced file";
                    break;
            }
            if (c.Rows) {
                EXPECT_EQ(DataRows(now), c.Rows);
            }
        }
        EXPECT_EQ(FilesStartingWith(folder, ".incomplete-"), std::vector<std::string>{}) << "temporary files left";
    }
}

// Two outputs that name one file not made yet, in two spellings: refused
// before anything is written, as when the file exists.
TEST(OutputSafety, OneNewFileInTwoSpellingsIsOneFile) {
    const std::string folder = FreshFolder("spellings");
    std::filesystem::create_directories(folder + "/sub");
    const std::string here = std::filesystem::canonical(folder).string();
    struct TSpelling {
        std::vector<std::string> Args;
        const char* Err;
    };
    const std::vector<TSpelling> cases = {
        {{"run", "--limit", "2", "--trace", "x.csv", "--agents", "x.csv"}, "--trace and --agents name the same file"},
        {{"run", "--limit", "2", "--trace", "x.csv", "--agents", "./x.csv"}, "--trace and --agents name the same file"},
        {{"run", "--limit", "2", "--trace", "x.csv", "--agents", here + "/x.csv"},
         "--trace and --agents name the same file"},
        {{"run", "--limit", "2", "--trace", "sub/../x.csv", "--agents", "x.csv"},
         "--trace and --agents name the same file"},
        {{"generate", "--document-out", "x.txt", "--model-out", here + "/x.txt"},
         "--document-out and --model-out name the same file"},
#ifdef LEXIDRIFT_CLI_PLOTS
        {{"experiment", "--trials", "1", "--output", "x.svg", "--plot", "./x.svg"},
         "--output and --plot name the same file"},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Args[4] + " " + c.Args.back());
        TProcess process(c.Args, folder, {});
        const TProcessEnd end = process.Wait();
        EXPECT_EQ(end.Code, 2) << end.Err;
        EXPECT_NE(end.Err.find(c.Err), std::string::npos) << end.Err;
        for (const char* name : {"x.csv", "x.txt", "x.svg"}) EXPECT_FALSE(std::filesystem::exists(folder + "/" + name));
    }
}

TEST(OutputSafety, FailureIsOneLineOnStandardError) {
    const std::string folder = FreshFolder("oneline");
    TProcess process({"run", "--limit", "2", "--population", "50", "--trace", "-"}, folder, {"/dev/full", {}});
    const TProcessEnd end = process.Wait();
    EXPECT_EQ(end.Code, 1);
    EXPECT_EQ(end.Err, "lexidrift-cli run: cannot write standard output: No space left on device\n");
}

// With SIGPIPE ignored a write into a closed pipe fails with EPIPE: the
// command must end quietly at once, not run all its iterations.
TEST(OutputSafety, ClosedPipeEndsTheCommandQuietly) {
    const std::string folder = FreshFolder("pipe");
    TProcess process({"run", "--termination", "continuous", "--limit", "2000000000", "--population", "100", "--trace",
                      "-", "--agents", "b.csv"},
                     folder, {"|pipe", {SIGPIPE}});
    ASSERT_TRUE(process.ReadPipeUntil("\n1,"));  // the first row
    process.ClosePipe();
    ASSERT_TRUE(WaitFor([&] { return !process.Running(); })) << "kept running into a closed pipe";
    const TProcessEnd end = process.Wait();
    EXPECT_EQ(end.Signal, SIGPIPE);
    EXPECT_EQ(end.Err, "");
    EXPECT_EQ(FilesStartingWith(folder, ".incomplete-"), std::vector<std::string>{});
    EXPECT_FALSE(std::filesystem::exists(folder + "/b.csv"));
}

// "--document -" reads standard input: the reference run of a document given
// as a file, given through a pipe or redirect instead.
TEST(OutputSafety, DocumentFromStandardInput) {
    const std::string folder = FreshFolder("stdin");
    TProcess process({"run", "--document", "-", "--search", "abcdefghij", "--population", "1000", "--seed", "0",
                      "--termination", "max-iterations", "--max-iterations", "40", "--json"},
                     folder, {folder + "/summary.json", {}, std::string(LEXIDRIFT_FIXTURES) + "/doc500.txt"});
    const TProcessEnd end = process.Wait();
    ASSERT_EQ(end.Code, 0) << end.Err;
    // As the reference's last line says: iterations=40 best_hypothesis=491
    // selection_start=490 selection_length=10 final_seed=989167456.
    const std::string summary = Slurp(folder + "/summary.json");
    EXPECT_NE(summary.find("{\"iterations\": 40, "), std::string::npos) << summary;
    EXPECT_NE(summary.find("\"best_hypothesis\": 491, \"selection_start\": 490, \"selection_length\": 10"),
              std::string::npos)
        << summary;
    EXPECT_NE(summary.find("\"final_seed\": 989167456,"), std::string::npos) << summary;
}

}  // namespace
