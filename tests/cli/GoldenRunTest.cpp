// Runs pinned against reference outputs computed independently from the same
// rules, draw for draw: the trace of every iteration, every agent at the end,
// the best match and the final random state.

#include <gtest/gtest.h>


#include "CliTestSupport.h"

using namespace clitest;
using lexidrift::cli::GenerateCommand;
using lexidrift::cli::RunCommand;

namespace {

// Runs fixed command lines and compares the files and JSON they produce with stored fixtures, then
// runs each again to show that the bytes repeat. A case's Name is both the prefix of its fixture
// files and the source of its test name, so renaming a case means renaming its fixtures.
// ValueAfter reads single values from our JSON and from the reference's '#' summary alike, which
// lets the two formats be compared as text. The generate tests do the same for documents, and tie
// the document that the runs search to the one seed 0 produces.
struct TGoldenCase {
    const char* Name;
    std::vector<std::string> Args;
    // GoogleTest finds this by argument lookup and uses it to show the parameter by name instead
    // of dumping the bytes of the struct.
    friend void PrintTo(const TGoldenCase& c, std::ostream* os) { *os << c.Name; }
};

// The value after `key` in `text`: a quoted string whole, else up to the next
// space, comma, brace or line end; "" when the key is missing.
std::string ValueAfter(const std::string& text, const std::string& key) {
    // The first occurrence wins, so callers pass the key with its punctuation, such as
    // "\"iterations\": " or "iterations=".
    const auto at = text.find(key);
    if (at == std::string::npos) return "";
    const auto start = at + key.size();
    // A quoted value keeps both quotes. With no closing quote, npos + 1 gives 0, and end - start
    // below wraps to a huge count, which substr cuts at the end of the text.
    const auto end = start < text.size() && text[start] == '"' ? text.find('"', start + 1) + 1
                                                              : text.find_first_of(" ,}\n", start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The reference trace has no activity_percent column; drop ours.
std::vector<std::string> WithoutPercent(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const auto& line : lines) {
        std::vector<std::string> cells;
        std::stringstream s(line);
        for (std::string c; std::getline(s, c, ',');) cells.push_back(c);
        // Index 2 is the percent: "1,12,1.2,5,3" becomes "1,12,5,3". The header goes through the
        // same cut, so it still matches the reference's. A line needs five cells to be read here.
        out.push_back(cells[0] + "," + cells[1] + "," + cells[3] + "," + cells[4]);
    }
    return out;
}

class GoldenRun : public ::testing::TestWithParam<TGoldenCase> {};

TEST_P(GoldenRun, TraceAgentsAndSummaryMatchTheReference) {
    const TGoldenCase& c = GetParam();
    const std::string trace = TempPath(std::string(c.Name) + ".trace.csv");
    const std::string agents = TempPath(std::string(c.Name) + ".agents.csv");
    std::vector<std::string> args = {"--document", Fixture("doc500.txt"), "--search", "abcdefghij"};
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    args.insert(args.end(), {"--trace", trace, "--agents", agents, "--json"});
    const TResult r = Invoke(RunCommand, args);
    ASSERT_EQ(r.Code, 0) << r.Err;

    const std::string expectedTrace = ReadFile(Fixture(std::string(c.Name) + ".trace.csv"));
    const auto got = DataLines(ReadFile(trace));
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.front(), "iteration,active_count,activity_percent,largest_cluster,cluster_count");
    // Whole lines are compared as text, so a difference in number formatting fails here just as a
    // different number does.
    EXPECT_EQ(WithoutPercent(got), DataLines(expectedTrace));
    EXPECT_EQ(DataLines(ReadFile(agents)), DataLines(ReadFile(Fixture(std::string(c.Name) + ".agents.csv"))));

    // "# iterations=40 best_hypothesis=491 selection_start=490 selection_length=10 final_seed=989167456"
    const std::string summary = CommentLines(expectedTrace).back();
    for (const auto& [ours, theirs] : std::vector<std::pair<std::string, std::string>>{
             {"\"iterations\": ", "iterations="},
             {"\"best_hypothesis\": ", "best_hypothesis="},
             {"\"selection_start\": ", "selection_start="},
             {"\"selection_length\": ", "selection_length="},
             {"\"final_seed\": ", "final_seed="}}) {
        // ValueAfter gives "" for a missing key, and two missing keys would compare equal.
        // Requiring the reference's value first rules that out.
        ASSERT_NE(ValueAfter(summary, theirs), "") << theirs;
        EXPECT_EQ(ValueAfter(r.Out, ours), ValueAfter(summary, theirs)) << theirs << " in " << r.Out;
    }

    // The same command again gives byte-identical files.
    const std::string traceBytes = ReadFile(trace), agentsBytes = ReadFile(agents);
    ASSERT_EQ(Invoke(RunCommand, args).Code, 0);
    EXPECT_EQ(ReadFile(trace), traceBytes);
    EXPECT_EQ(ReadFile(agents), agentsBytes);
}

// The cases differ in network, recruitment, context, halting and termination, so that a change in
// one of those rules shows up in at least one trace.
INSTANTIATE_TEST_SUITE_P(
    Reference, GoldenRun,
    ::testing::Values(
        TGoldenCase{"full-passive",
                    {"--population", "1000", "--seed", "0", "--termination", "max-iterations", "--max-iterations", "40"}},
        TGoldenCase{"lattice-combination-sensitive",
                    {"--network", "lattice", "--lattice-width", "30", "--lattice-height", "20", "--radius", "2",
                     "--recruitment", "combination", "--context", "sensitive", "--seed", "2024", "--limit", "150"}},
        TGoldenCase{"full-active-free-weak",
                    {"--population", "500", "--recruitment", "active", "--context", "free", "--halting", "weak",
                     "--termination", "steady-state", "--steady-state", "30", "--threshold", "10", "--seed", "555",
                     "--limit", "300"}}),
    [](const auto& info) {
        // Dashes are not allowed in a GoogleTest name, hence "full_passive" for "full-passive".
        std::string n = info.param.Name;
        for (char& ch : n)
            if (ch == '-') ch = '_';
        return n;
    });

TEST(GoldenGenerate, RawSeedZeroAndDesktopStartupState) {
    // The second entry passes no seed at all, which pins the random state that generate starts
    // from by itself.
    for (const auto& [fixture, seedArgs] :
         std::vector<std::pair<std::string, std::vector<std::string>>>{{"gen-seed0.json", {"--seed", "0"}},
                                                                        {"gen-startup.json", {}}}) {
        std::vector<std::string> args = seedArgs;
        args.push_back("--json");
        const TResult r = Invoke(GenerateCommand, args);
        ASSERT_EQ(r.Code, 0) << r.Err;
        const std::string expected = ReadFile(Fixture(fixture));
        // Same keys and values; our object has the starting seed as well.
        for (const char* key : {"\"document\": ", "\"final_seed\": "}) {
            // Guards against a fixture without the key, which would otherwise match an output that
            // lacks it too.
            ASSERT_NE(ValueAfter(expected, key), "") << key;
            EXPECT_EQ(ValueAfter(r.Out, key), ValueAfter(expected, key)) << fixture << " " << key;
        }
        EXPECT_NE(r.Out.find("\"model\": \"abcdefghij\""), std::string::npos) << fixture;
    }
}

TEST(GoldenGenerate, ReferenceDocumentIsTheSeedZeroDocument) {
    const TResult r = Invoke(GenerateCommand, {"--seed", "0"});
    ASSERT_EQ(r.Code, 0);
    // Plain output is the document, a line break, the search string and a line break. The fixture
    // must therefore hold the 500 characters with no line break of its own at the end.
    EXPECT_EQ(r.Out, ReadFile(Fixture("doc500.txt")) + "\nabcdefghij\n");
}

}  // namespace
