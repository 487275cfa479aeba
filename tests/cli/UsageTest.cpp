// What a user meets at the command line: refused values with the options
// window's own messages, exit codes, reproduction headers and --help.

#include <gtest/gtest.h>

#include "CliTestSupport.h"

using namespace clitest;
using lexidrift::cli::GenerateCommand;
using lexidrift::cli::RunCommand;

namespace {

// Calls the run and generate commands through Invoke and compares the exit code, the captured
// output and the trace file with what a user should see. Refused values give code 2 and a message
// on the error stream, a document that cannot be read gives 1, and a run that finds nothing still
// gives 0. Tests that look at the reproduction header let the run write a trace under TempPath
// first and read it back only after the exit code has been asserted.
struct TRefusal {
    std::vector<std::string> Args;
    const char* Message;
};

TEST(CliUsage, RefusedValuesNameTheFlagAndExitWithTwo) {
    // An option left out and one given as an empty string are told apart: --text abc alone reports
    // that --search is required, while --search "" reports an empty search string. The steady
    // state of 3 is refused against a threshold the case does not set.
    const std::vector<TRefusal> cases = {
        {{"--population", "0"}, "--population: Error: this value should lie between 1 and 32768."},
        {{"--population", "12a"}, "--population: Error: this value should be an integer between the limits of 1 and 32768"},
        {{"--model-instantiation", "1.5"}, "--model-instantiation: Error: this value should lie between 0 and 1."},
        {{"--noise-level", "abc"}, "--noise-level: Error: this value should be a real value between the limits of 0 and 1"},
        {{"--steady-state", "3"}, "--steady-state: Steady state must be greater than or equal to threshold"},
        {{"--radius", "51"}, "--radius: Error: this value should lie between 1 and 50."},
        {{"--network", "ring"}, "--network: 'ring' is not one of full|lattice"},
        {{"--termination", "continuous"}, "--termination continuous runs until halted: give --limit K"},
        {{"--text", "", "--search", "a"}, "the document is empty"},
        {{"--text", "abc", "--search", ""}, "the search string is empty"},
        {{"--text", "abc"}, "--search is required with --document or --text"},
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"--seed", "0xZZ"}, "--seed: '0xZZ' is not a seed"},
    };
    for (const auto& c : cases) {
        const TResult r = Invoke(RunCommand, c.Args);
        EXPECT_EQ(r.Code, 2) << c.Message;
        // The message may stand anywhere in the error text, so a case can give just the part that
        // matters.
        EXPECT_NE(r.Err.find(c.Message), std::string::npos) << "got: " << r.Err;
    }
}

TEST(CliUsage, UnreadableDocumentIsAFailedRun) {
    // The arguments themselves are well formed and the failure comes only from reading the file,
    // hence 1 and not the 2 of a refused value.
    const TResult r = Invoke(RunCommand, {"--document", "/nonexistent/file.txt", "--search", "a"});
    EXPECT_EQ(r.Code, 1);
    EXPECT_NE(r.Err.find("cannot read '/nonexistent/file.txt'"), std::string::npos);
}

TEST(CliUsage, ThresholdAboveSteadyStatePullsItUpAsTheWindowDoes) {
    const std::string trace = TempPath("pull.trace.csv");
    // --steady-state is left out, so the threshold may raise it to 80; a steady state given
    // explicitly below the threshold is refused instead, as the table of refusals shows.
    const TResult r = Invoke(RunCommand, {"--text", "xxabcxx", "--search", "abc", "--population", "20",
                                          "--threshold", "80", "--limit", "2", "--trace", trace});
    ASSERT_EQ(r.Code, 0) << r.Err;
    const std::string text = ReadFile(trace);
    EXPECT_NE(text.find("# setting threshold=80\n"), std::string::npos);
    EXPECT_NE(text.find("# setting steady-state=80\n"), std::string::npos);
}

TEST(CliUsage, HeaderSaysHowToReproduce) {
    const std::string trace = TempPath("header.trace.csv");
    // Without --document or --text the run generates its document. The seed is given in
    // hexadecimal, and the header is expected to show it in decimal: 0x10 becomes 16.
    const TResult r = Invoke(RunCommand, {"--population", "50", "--seed", "0x10", "--limit", "3", "--trace", trace});
    ASSERT_EQ(r.Code, 0) << r.Err;
    const auto comments = CommentLines(ReadFile(trace));
    // Stops the test before comments[0] is read from an empty list.
    ASSERT_GE(comments.size(), 5u);
    EXPECT_EQ(comments[0].rfind("# lexidrift-cli ", 0), 0u);
    const std::string all = ReadFile(trace);
    EXPECT_NE(all.find("# setting population=50\n"), std::string::npos);
    // This option was not passed: the header must also record settings left at their defaults.
    EXPECT_NE(all.find("# setting model-instantiation=0.7\n"), std::string::npos);
    EXPECT_NE(all.find("# document: generated, 500 characters\n"), std::string::npos);
    EXPECT_NE(all.find("# search: \"abcdefghij\"\n"), std::string::npos);
    EXPECT_NE(all.find("# starting_seed=16\n"), std::string::npos);
    EXPECT_EQ(DataLines(all).size(), 4u);  // header row + 3 iterations
}

TEST(CliUsage, NoBestAgentSaysNoMatchAndSucceeds) {
    // Ten agents, threshold 5 %: the halting test holds before the first
    // iteration, so nothing was ever active.
    const TResult r = Invoke(RunCommand, {"--text", "abc", "--search", "abc", "--population", "10"});
    EXPECT_EQ(r.Code, 0) << r.Err;
    EXPECT_NE(r.Out.find("iterations:      0"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("no match found"), std::string::npos) << r.Out;
}

TEST(CliUsage, HelpListsEveryOption) {
    const TResult r = Invoke(RunCommand, {"--help"});
    EXPECT_EQ(r.Code, 0);
    for (const char* flag : {"--document", "--text", "--search", "--network", "--population", "--radius",
                             "--recruitment", "--context", "--halting", "--termination", "--threshold",
                             "--noise-tolerance", "--steady-state", "--max-iterations", "--seed", "--limit", "--trace",
                             "--agents", "--json", "--search-space-size", "--noise-frequency"})
        EXPECT_NE(r.Out.find(flag), std::string::npos) << flag;
    EXPECT_EQ(Invoke(GenerateCommand, {"--help"}).Code, 0);
}

TEST(CliUsage, GenerateRefusesWithThePageMessages) {
    // The same value and bounds as in the refusals of run, so both commands must word this error
    // alike.
    const TResult r = Invoke(GenerateCommand, {"--model-instantiation", "1.5"});
    EXPECT_EQ(r.Code, 2);
    EXPECT_NE(r.Err.find("Error: this value should lie between 0 and 1."), std::string::npos);
}

}  // namespace
