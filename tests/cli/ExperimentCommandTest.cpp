// lexidrift-cli experiment: the reference Average Activity curve reproduced
// draw for draw, byte-identical repeats, the bounds' refusals and the
// experiments that end early.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "front/SettingsFlags.h"
#include "cli/Commands.h"

namespace lexidrift::cli {
namespace {

struct TOutcome {
    int Code;
    std::string Out;
    std::string Err;
};

// Catches nothing: a TUsageError passes through to the calling test, while a run that fails by its
// return value comes back as a code with its message in Err.
TOutcome RunExperiment(const TArgs& args) {
    std::ostringstream out, err;
    const int code = ExperimentCommand(args, out, err);
    return {code, out.str(), err.str()};
}

// A newline at the end of the text adds no empty line, so back() is the last line written.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Empty parts between separators are kept but one after a final separator is not: "a,,b" gives
// three parts and "a,b," gives two.
std::vector<std::string> Split(const std::string& line, char sep) {
    std::vector<std::string> parts;
    std::istringstream in(line);
    for (std::string part; std::getline(in, part, sep);) parts.push_back(part);
    return parts;
}

// A file that cannot be opened reads as an empty string, so a wrong name shows up only in what the
// caller does with the text.
std::string ReadFixture(const std::string& name) {
    std::ifstream in(std::string(LEXIDRIFT_FIXTURES) + "/" + name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Table rows (lines that are not comments), without the header.
std::vector<std::vector<std::string>> Rows(const std::string& csv) {
    std::vector<std::vector<std::string>> rows;
    bool header = true;
    for (const auto& line : Lines(csv)) {
        if (line.empty() || line[0] == '#') continue;
        // The first line that is neither empty nor a comment is taken as the header whatever it
        // says, so comments may stand before it.
        if (header) {
            header = false;
            continue;
        }
        rows.push_back(Split(line, ','));
    }
    return rows;
}

// Holds the table and the closing summary against stored files. The reference packs its summary
// into one comment while the command writes a line for each value, so the expected lines are built
// from the values read out of the reference.
TEST(ExperimentCommand, ReproducesTheReferenceAverageActivity) {
    // The reference's command line, run with the same flags.
    auto words = Split(Lines(ReadFixture("average-activity.command.txt")).at(0), ' ');
    // Keeps begin() + 2 inside the vector; the command's own arguments start at the third word.
    ASSERT_GE(words.size(), 2u);
    const TArgs args(words.begin() + 2, words.end());
    const TOutcome run = RunExperiment(args);
    ASSERT_EQ(run.Code, ExitOk) << run.Err;

    const std::string reference = ReadFixture("average-activity.csv");
    const auto expected = Rows(reference);
    const auto actual = Rows(run.Out);
    // Has to stop the test on a mismatch, because the loop indexes both tables with the same i.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i + 1);
        ASSERT_EQ(actual[i].size(), 3u);
        EXPECT_EQ(actual[i][0], expected[i][0]);
        const double average = std::strtod(actual[i][1].c_str(), nullptr);
        // Compares the parsed numbers exactly, with no tolerance, so only a different way of
        // writing the same double is forgiven.
        EXPECT_EQ(average, std::strtod(expected[i][1].c_str(), nullptr));
        // The third column is the average as a percentage of 300: an average of 150 has to read
        // 50. The tolerance only covers rounding in that arithmetic.
        EXPECT_NEAR(std::strtod(actual[i][2].c_str(), nullptr), average * 100 / 300, 1e-12);
    }
    // "# convergence_point=39 final_percent=19.7778 final_seed=612624287"
    std::string convergence, percent, seed;
    // The summary has to be the reference's last line. substr(2) drops the "# ", then each word
    // splits at its equals sign, so convergence_point=39 gives the text 39.
    for (const auto& field : Split(Lines(reference).back().substr(2), ' ')) {
        const auto kv = Split(field, '=');
        if (kv[0] == "convergence_point") convergence = kv[1];
        if (kv[0] == "final_percent") percent = kv[1];
        if (kv[0] == "final_seed") seed = kv[1];
    }
    const auto lines = Lines(run.Out);
    auto has = [&](const std::string& l) { return std::find(lines.begin(), lines.end(), l) != lines.end(); };
    EXPECT_TRUE(has("# convergence_point=" + convergence));
    // The percentage is carried over as text and never parsed, so the number of digits printed is
    // checked too.
    EXPECT_TRUE(has("# final_value=" + percent));
    EXPECT_TRUE(has("# final_seed=" + seed));
    EXPECT_TRUE(has("# title: Final convergence value is " + percent + "%"));
    EXPECT_TRUE(has("# title: Converges using strong halting at " + convergence + " Iterations"));
    EXPECT_TRUE(has("# starting_seed=1"));
    EXPECT_TRUE(has("iteration,average,percent"));
    // The closing mark has to come last, so output that stops short fails even when its rows
    // match.
    EXPECT_EQ(lines.back(), "# complete");
}

// Covers the default experiment and two sweeps, one with JSON output and one with a hexadecimal
// seed.
TEST(ExperimentCommand, SameFlagsGiveIdenticalOutput) {
    const std::vector<TArgs> cases{
        {"--population", "200", "--trials", "2", "--experiment-max-iterations", "20"},
        {"--parameter", "population", "--points", "3", "--trials", "2", "--experiment-max-iterations", "10", "--json"},
        {"--parameter", "search-space", "--initial", "50", "--points", "2", "--trials", "1", "--population", "100",
         "--seed", "0x2a"},
    };
    for (const auto& args : cases) {
        // The second word differs in each case (200, population, search-space), so it is enough to
        // name the one that fails.
        SCOPED_TRACE(args[1]);
        const TOutcome first = RunExperiment(args);
        const TOutcome second = RunExperiment(args);
        ASSERT_EQ(first.Code, ExitOk) << first.Err;
        // Two empty outputs would also be equal, so the comparison below needs this check.
        EXPECT_FALSE(first.Out.empty());
        EXPECT_EQ(first.Out, second.Out);
    }
    // Without --seed the run starts where the desktop's first action would.
    const TOutcome defaults = RunExperiment(cases[0]);
    // The newline in the searched text keeps a longer seed that merely begins with the same digits
    // from matching.
    EXPECT_NE(defaults.Out.find("# starting_seed=" + std::to_string(DefaultSeed()) + "\n"), std::string::npos);
}

TEST(ExperimentCommand, SweepWritesOneRowPerPoint) {
    const TOutcome run = RunExperiment({"--parameter", "model-size", "--initial", "5", "--step", "3", "--points", "4",
                              "--trials", "2", "--experiment-max-iterations", "10", "--population", "100"});
    ASSERT_EQ(run.Code, ExitOk) << run.Err;
    const auto lines = Lines(run.Out);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "value,convergence"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "# points=4"), lines.end());
    const auto rows = Rows(run.Out);
    ASSERT_EQ(rows.size(), 4u);
    // Each point is the initial value plus i steps: 5, 8, 11 and 14.
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i][0], std::to_string(5 + 3 * i));
}

// These refusals arrive as a TUsageError and not as an exit code. The cases cover values on either
// side of the limits, text that is no integer, an empty value, an unknown parameter name and flags
// that do not go together.
TEST(ExperimentCommand, RefusesBoundsOutsideThePromptsLimits) {
    struct TCase {
        TArgs Args;
        const char* Message;
    } cases[] = {
        {{"--parameter", "population", "--points", "1"}, "--points: 1 is outside the limits 2 to 50 of \"Points to plot\""},
        {{"--parameter", "population", "--points", "51"}, "--points: 51 is outside the limits 2 to 50"},
        {{"--parameter", "population", "--initial", "0"},
         "--initial: 0 is outside the limits 1 to 10000 of \"Initial agent population\""},
        {{"--parameter", "model-size", "--step", "1001"}, "--step: 1001 is outside the limits 1 to 1000 of \"Model step size\""},
        {{"--parameter", "search-space", "--initial", "1e3"},
         "--initial: Boundary condition error: 1e3 is an invalid integer number."},
        {{"--trials", ""}, "--trials: Error: this value should be an integer between the limits of 1 and 10000"},
        {{"--experiment-max-iterations", "1001"}, "--experiment-max-iterations: Error: this value should lie between 1 and 1000."},
        {{"--parameter", "sizes"}, "--parameter: 'sizes' is not one of"},
        {{"--text", "abc", "--generate", "yes"}, "--generate yes"},
        {{"--search", "abc"}, "--search needs --document or --text (a generated search space has its own search"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Message);
        try {
            RunExperiment(c.Args);
            // Reached only when nothing was thrown. It records the failure without leaving the
            // loop, so the remaining cases still run.
            ADD_FAILURE() << "accepted";
        } catch (const TUsageError& e) {
            // rfind from position 0 can match only at the start, so this asks whether the text
            // begins with Message. A case may therefore leave out the end of a long message.
            EXPECT_EQ(std::string(e.what()).rfind(c.Message, 0), 0u) << e.what();
        }
    }
}

// Unlike the refused bounds, these come back as ExitFailure with the reason in Err. A text given
// without a search string gets the same message as no document at all.
TEST(ExperimentCommand, EndsEarlyWithAReason) {
    struct TCase {
        const char* Name;
        TArgs Args;
        const char* Err;
    } cases[] = {
        {"no document without the generator", {"--generate", "no"},
         "There is no current search space or document on the main form"},
        {"a document without a search string", {"--text", "abcabc"},
         "There is no current search space or document on the main form"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TOutcome run = RunExperiment(c.Args);
        EXPECT_EQ(run.Code, ExitFailure);
        EXPECT_NE(run.Err.find(c.Err), std::string::npos) << run.Err;
        // Not even a header or a comment may be printed before the experiment gives up.
        EXPECT_TRUE(run.Out.empty());
    }
}

// A lattice holds one agent a cell, so a population sweep over it is refused
// before it starts, naming the first point that does not fit and the
// lattice's size; the same bounds on a fully connected network, and the
// lattice's other sweeps, run as before.
TEST(ExperimentCommand, RefusesAPopulationSweepALatticeCannotHold) {
    // 10 x 10 makes 100 cells. No --initial is given, so the first case starts from the default,
    // which its message shows to be 10.
    const TArgs lattice10 = {"--parameter", "population", "--network", "lattice", "--lattice-width", "10",
                             "--lattice-height", "10", "--trials", "1", "--experiment-max-iterations", "5"};
    // Takes args by value, so lattice10 stays as it is for the next case. The additions go at the
    // end, which lets a later --network replace the lattice.
    const auto with = [](TArgs args, const TArgs& more) {
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    // Only a population equal to width x height fits, so a sweep upwards fails at its first point
    // or its second. From 100 in steps of 1 the first fits and 101 is refused; from 90 in steps of
    // 10 the first is already too few, although the second would fit.
    struct TCase {
        const char* Name;
        TArgs Args;
        const char* Message;  // nullptr: runs its three points
    } cases[] = {
        {"the prompts' defaults, from below the lattice's 100 cells", lattice10,
         "--parameter population: 10 agents leave cells of a 10 x 10 lattice without an agent (it needs 100, one a "
         "cell); a lattice's population is its width x height"},
        {"from the lattice's population upwards: the second point is one too many",
         with(lattice10, {"--initial", "100", "--step", "1", "--points", "3"}),
         "--parameter population: 101 agents do not fit a 10 x 10 lattice (at most 100, one a cell); a lattice's "
         "population is its width x height"},
        {"up to the lattice's population: its first point is too few",
         with(lattice10, {"--initial", "90", "--step", "10", "--points", "2"}),
         "--parameter population: 90 agents leave cells of a 10 x 10 lattice without an agent (it needs 100"},
        {"a 1 x 1 lattice",
         {"--parameter", "population", "--network", "lattice", "--lattice-width", "1", "--lattice-height", "1",
          "--initial", "1", "--points", "2"},
         "--parameter population: 101 agents do not fit a 1 x 1 lattice (at most 1, one a cell)"},
        {"the lattice chosen after a full network: the last choice counts",
         {"--network", "full", "--parameter", "population", "--network", "lattice", "--lattice-width", "200",
          "--lattice-height", "50", "--initial", "10000", "--step", "1000", "--points", "2"},
         "--parameter population: 11000 agents do not fit a 200 x 50 lattice (at most 10000, one a cell)"},
        {"a fully connected network takes the same bounds",
         {"--parameter", "population", "--initial", "100", "--step", "1", "--points", "3", "--trials", "1",
          "--experiment-max-iterations", "5"},
         nullptr},
        {"the lattice chosen and then left for a full network",
         with(lattice10, {"--network", "full", "--initial", "100", "--step", "1", "--points", "3"}), nullptr},
        {"the lattice's search space sweep", with(lattice10, {"--parameter", "search-space", "--points", "3"}),
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        if (!c.Message) {
            // Nothing is caught here, so a bound wrongly refused throws out of the test and fails
            // it.
            const TOutcome run = RunExperiment(c.Args);
            EXPECT_EQ(run.Code, ExitOk) << run.Err;
            // Each case without a message has to ask for three points, since one count serves them
            // all.
            EXPECT_EQ(Rows(run.Out).size(), 3u);
            continue;
        }
        try {
            RunExperiment(c.Args);
            ADD_FAILURE() << "accepted";
        } catch (const TUsageError& e) {
            // Naming the offending population in the prefix also checks which point was refused,
            // not just that the sweep was.
            EXPECT_EQ(std::string(e.what()).rfind(c.Message, 0), 0u) << e.what();
        }
    }
}

}  // namespace
}  // namespace lexidrift::cli
