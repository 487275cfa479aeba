// lexidrift-cli run --watch-position: the watched run is the same run (the
// reference traces and agents, one column more), the column counts what the
// agents file of the run cut short at that iteration holds, the first
// iteration found is where that count first leaves 0, a generated target is
// where generate says it is, and positions the document has not are refused.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "CliTestSupport.h"

using namespace clitest;
using lexidrift::cli::GenerateCommand;
using lexidrift::cli::RunCommand;
using lexidrift::cli::StudyCommand;

namespace {

// Checks what --watch-position adds to run and study by setting it against independent evidence:
// reference fixtures, runs cut short at a chosen iteration, the truth file of generate, and single
// runs repeating a study's trials. The helpers take CSV rows and JSON summaries apart by plain
// text search, and row 0 of each CSV file read is its header, so in a trace row i belongs to
// iteration i. Many runs reuse the same temporary paths, so each test reads a file before the next
// command overwrites it.
std::vector<std::string> Cells(const std::string& line) {
    std::vector<std::string> cells;
    std::stringstream s(line);
    // getline yields no cell after a final comma: "a,,b" gives three cells, but "a,b," gives two.
    // Callers that need an empty last cell must allow for this.
    for (std::string c; std::getline(s, c, ',');) cells.push_back(c);
    return cells;
}

// The number after `key` in a JSON summary, "" when missing.
std::string JsonNumber(const std::string& text, const std::string& key) {
    // The quotes keep a key from matching inside a longer one, and the single space after the
    // colon must match the summary's layout exactly.
    const auto at = text.find("\"" + key + "\": ");
    if (at == std::string::npos) return "";
    // The 4 covers the two quotes, the colon and the space around the key.
    const auto start = at + key.size() + 4;
    // The value ends at the next comma or closing brace and is returned as text, so a JSON null
    // comes back as "null", distinct from the "" of a missing key.
    return text.substr(start, text.find_first_of(",}", start) - start);
}

// Agents of an agents file whose hypothesis is `position`.
int Holding(const std::string& agentsFile, int position) {
    int n = 0;
    const auto lines = DataLines(ReadFile(agentsFile));
    // Starts at 1 because DataLines keeps the header row, whose cells std::stoi would throw on.
    for (std::size_t i = 1; i < lines.size(); ++i)
        if (std::stoi(Cells(lines[i])[1]) == position) ++n;
    return n;
}

struct TWatchCase {
    // Also the stem of the fixture names: Name + ".trace.csv" and Name + ".agents.csv" must exist
    // for every case.
    const char* Name;
    std::vector<std::string> Args;  // after --document doc500.txt --search abcdefghij
    int Position;
};

const TWatchCase Cases[] = {
    {"full-passive",
     {"--population", "1000", "--seed", "0", "--termination", "max-iterations", "--max-iterations", "40"}, 491},
    {"lattice-combination-sensitive",
     {"--network", "lattice", "--lattice-width", "30", "--lattice-height", "20", "--radius", "2", "--recruitment",
      "combination", "--context", "sensitive", "--seed", "2024", "--limit", "150"},
     12},
    {"full-active-free-weak",
     {"--population", "500", "--recruitment", "active", "--context", "free", "--halting", "weak", "--termination",
      "steady-state", "--steady-state", "30", "--threshold", "10", "--seed", "555", "--limit", "300"},
     500},
};

TEST(WatchPosition, TheWatchedRunIsTheReferenceRunWithATargetClusterColumn) {
    for (const TWatchCase& c : Cases) {
        SCOPED_TRACE(c.Name);
        const std::string trace = TempPath(std::string("watch-") + c.Name + ".trace.csv");
        const std::string agents = TempPath(std::string("watch-") + c.Name + ".agents.csv");
        std::vector<std::string> args = {"--document", Fixture("doc500.txt"), "--search", "abcdefghij"};
        args.insert(args.end(), c.Args.begin(), c.Args.end());
        args.insert(args.end(), {"--watch-position", std::to_string(c.Position), "--trace", trace, "--agents", agents,
                                 "--json"});
        const TResult r = Invoke(RunCommand, args);
        ASSERT_EQ(r.Code, 0) << r.Err;
        const auto rows = DataLines(ReadFile(trace));
        // A header and at least two iterations, which also makes front() and back() valid below.
        ASSERT_GT(rows.size(), 2u);
        EXPECT_EQ(rows.front(), "iteration,active_count,activity_percent,largest_cluster,cluster_count,target_cluster");
        // Without the new column (and the percent the reference lacks), the
        // reference trace; the agents are the reference's too.
        std::vector<std::string> reduced;
        // The header goes through the same reduction as the data, so the column names are compared
        // with the reference as well. Cells 2 and 5, the percent and the watched count, are left
        // out.
        for (const auto& row : rows) {
            const auto cells = Cells(row);
            // Since Cells drops an empty last cell, six cells also means that the watched count is
            // filled in on every row.
            ASSERT_EQ(cells.size(), 6u) << row;
            reduced.push_back(cells[0] + "," + cells[1] + "," + cells[3] + "," + cells[4]);
        }
        EXPECT_EQ(reduced, DataLines(ReadFile(Fixture(std::string(c.Name) + ".trace.csv"))));
        EXPECT_EQ(DataLines(ReadFile(agents)), DataLines(ReadFile(Fixture(std::string(c.Name) + ".agents.csv"))));
        EXPECT_EQ(JsonNumber(r.Out, "watch_position"), std::to_string(c.Position));
        // The last row counts the reference's final agents at the position.
        EXPECT_EQ(std::stoi(Cells(rows.back())[5]),
                  Holding(Fixture(std::string(c.Name) + ".agents.csv"), c.Position));
    }
}

// Each count is what the agents file of the same run halted after that
// iteration holds; the first iteration found is the first nonzero count.
TEST(WatchPosition, CountsAndTheFirstIterationFoundAreWhatTheAgentsHold) {
    struct TCase {
        const char* Name;
        std::vector<std::string> Args;
    } cases[] = {
        {"a generated document, 20 agents", {"--seed", "3", "--population", "20", "--limit", "60"}},
        {"a lattice on a generated document",
         {"--seed", "8", "--network", "lattice", "--lattice-width", "6", "--lattice-height", "5", "--limit", "60"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string trace = TempPath("watch-counts.trace.csv"), agents = TempPath("watch-counts.agents.csv");
        std::vector<std::string> args = c.Args;
        // The word target needs a generated document, so these cases give neither --document nor
        // --text.
        args.insert(args.end(), {"--watch-position", "target", "--trace", trace, "--json"});
        const TResult r = Invoke(RunCommand, args);
        ASSERT_EQ(r.Code, 0) << r.Err;
        const int position = std::stoi(JsonNumber(r.Out, "watch_position"));
        const auto rows = DataLines(ReadFile(trace));
        std::vector<int> counts;
        // counts[0] belongs to iteration 1, because row 0 of the trace is the header.
        for (std::size_t i = 1; i < rows.size(); ++i) counts.push_back(std::stoi(Cells(rows[i])[5]));
        const auto first = std::find_if(counts.begin(), counts.end(), [](int n) { return n > 0; });
        ASSERT_NE(first, counts.end());
        // Turns the index into an iteration number: counts of 0, 0, 0, 2 have their first nonzero
        // entry at index 3, so the position is found after iteration 4.
        const int found = static_cast<int>(first - counts.begin()) + 1;
        // Keeps found - 1 a usable limit of at least 2, and makes sure that several zero counts
        // precede the discovery.
        ASSERT_GT(found, 2) << "a case where the position is found late";
        EXPECT_EQ(JsonNumber(r.Out, "target_found"), std::to_string(found));
        // The last iteration without the position, the one that finds it, the one after, and the
        // end of the run: the places where a count shifted by one iteration would show.
        for (int k : {found - 1, found, found + 1, static_cast<int>(counts.size())}) {
            SCOPED_TRACE(k);
            std::vector<std::string> cut = c.Args;
            // The case already carries --limit 60; the test relies on this later --limit taking
            // its place. The cut run does not watch anything, so its agents file is evidence
            // independent of the watched column.
            cut.insert(cut.end(), {"--limit", std::to_string(k), "--agents", agents});
            ASSERT_EQ(Invoke(RunCommand, cut).Code, 0);
            EXPECT_EQ(Holding(agents, position), counts[static_cast<std::size_t>(k - 1)]);
        }
    }
}

TEST(WatchPosition, TheGeneratedTargetIsWhereGenerateSaysItIs) {
    for (const char* seed : {"0", "3", "77"}) {
        SCOPED_TRACE(seed);
        const TResult run = Invoke(RunCommand, {"--seed", seed, "--limit", "3", "--watch-position", "target", "--json"});
        ASSERT_EQ(run.Code, 0) << run.Err;
        const std::string truthFile = TempPath("watch-truth.json");
        ASSERT_EQ(Invoke(GenerateCommand, {"--seed", seed, "--truth-out", truthFile}).Code, 0);
        const std::string t = ReadFile(truthFile);
        // Anchored to the target object, because JsonNumber would take the first "position" in the
        // file, whichever object it belongs to.
        const std::string key = "\"target\": {\"position\": ";
        const auto at = t.find(key);
        ASSERT_NE(at, std::string::npos) << t;
        const auto start = at + key.size();
        EXPECT_EQ(JsonNumber(run.Out, "watch_position"), t.substr(start, t.find_first_of(",}", start) - start));
    }
    // The summary line of a plain run.
    const TResult text = Invoke(RunCommand, {"--seed", "3", "--population", "20", "--limit", "60", "--watch-position",
                                             "target"});
    EXPECT_NE(text.Out.find("\ntarget found:    after iteration 32 (position 491)\n"), std::string::npos) << text.Out;
    // The same seed and population as the run above, which finds the target after iteration 32;
    // stopped after 2 iterations, it must report null and still name the watched position.
    const TResult never = Invoke(RunCommand, {"--seed", "3", "--population", "20", "--limit", "2", "--watch-position",
                                              "target", "--json"});
    EXPECT_NE(never.Out.find("\"watch_position\": 491, \"target_found\": null,"), std::string::npos) << never.Out;
}

TEST(WatchPosition, PositionsTheDocumentHasNotAreRefused) {
    const std::string earlier = TempPath("watch-refused.csv");
    struct TCase {
        std::vector<std::string> Args;
        // The start of the error text. The document "abcabc" has six characters, so 0 and 7 lie
        // just outside its two ends.
        const char* Message;
    } cases[] = {
        {{"--text", "abcabc", "--search", "abc", "--watch-position", "target"},
         "--watch-position target: a given document has no generated target; give a position"},
        {{"--text", "abcabc", "--search", "abc", "--watch-position", "7"},
         "--watch-position: 7 is not a position of the document (1 to 6)"},
        {{"--text", "abcabc", "--search", "abc", "--watch-position", "0"},
         "--watch-position: 0 is not a position of the document (1 to 6)"},
        {{"--text", "abcabc", "--search", "abc", "--watch-position", "-2"},
         "--watch-position: -2 is not a position of the document (1 to 6)"},
        {{"--watch-position", "first"}, "--watch-position: first is neither a position (an integer from 1) nor target"},
        {{"--watch-position", "12x"}, "--watch-position: 12x is neither a position"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Message);
        // The unnamed stream is destroyed at the end of the statement, which flushes and closes
        // the file before the command runs.
        std::ofstream(earlier) << "earlier\n";
        std::vector<std::string> args = c.Args;
        args.insert(args.end(), {"--trace", earlier});
        const TResult r = Invoke(RunCommand, args);
        EXPECT_EQ(r.Code, lexidrift::front::ExitUsage);
        EXPECT_EQ(r.Err.rfind(c.Message, 0), 0u) << r.Err;
        // A refused run must leave an existing trace file alone, so the position has to be checked
        // before the output is opened for writing.
        EXPECT_EQ(ReadFile(earlier), "earlier\n");
    }
}

// A study's target_found is the run's: each trial of a study on a given
// document is the run from the trial's seed for as many iterations, and
// watching P there reports what run --watch-position P does.
TEST(WatchPosition, AStudyTrialFindsThePositionWhenItsRunDoes) {
    const std::string trials = TempPath("watch-study.trials.csv");
    const std::vector<std::string> document = {"--text", "the cat sat on the mat and the hat", "--search", "hat"};
    std::vector<std::string> study = {"--vary", "population=12,30", "--trials", "3", "--iterations", "40",
                                      "--seed", "5", "--output", TempPath("watch-study.csv"), "--trials-output", trials};
    study.insert(study.end(), document.begin(), document.end());
    // In this document "hat" begins at position 32. Position 5 is "cat", which agrees with the
    // search string in two of its three characters, so agents may hold it without a full match.
    for (const char* position : {"32", "5"}) {
        SCOPED_TRACE(position);
        std::vector<std::string> args = study;
        args.insert(args.end(), {"--watch-position", position});
        const TResult r = Invoke(StudyCommand, args);
        ASSERT_EQ(r.Code, 0) << r.Err;
        const auto rows = DataLines(ReadFile(trials));
        // The header plus two populations of three trials each.
        ASSERT_EQ(rows.size(), 7u);
        // Fixes the columns used below: f[1] is the population, f[3] the trial's seed and f[8]
        // target_found.
        ASSERT_EQ(rows[0], "cell,population,trial,trial_seed,target_quality,converged,convergence,final_level,"
                           "target_found");
        for (std::size_t i = 1; i < rows.size(); ++i) {
            // A trial that never found the position ends in a comma, and Cells would drop its
            // empty last cell. With a second comma appended, "a,b," is split into a, b and an
            // empty cell.
            const auto f = Cells(rows[i] + (rows[i].back() == ',' ? "," : ""));
            std::vector<std::string> run = document;
            // Repeats the trial as a single run: its population, its own seed instead of the
            // study's, and the same fixed 40 iterations.
            run.insert(run.end(), {"--population", f[1], "--seed", f[3], "--termination", "max-iterations",
                                   "--max-iterations", "40", "--watch-position", position, "--json"});
            const TResult single = Invoke(RunCommand, run);
            ASSERT_EQ(single.Code, 0) << single.Err;
            const std::string found = JsonNumber(single.Out, "target_found");
            // The two outputs write "not found" differently, as null in the summary and as an
            // empty cell in the CSV, so null is mapped to "" before comparing.
            EXPECT_EQ(f.size() > 8 ? f[8] : "", found == "null" ? "" : found) << rows[i];
        }
    }
    // Without it, a given document has no target: target_found stays empty.
    ASSERT_EQ(Invoke(StudyCommand, study).Code, 0);
    const auto rows = DataLines(ReadFile(trials));
    for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_EQ(rows[i].back(), ',') << rows[i];
}

// On generated documents a study watches each cell's target unless told
// otherwise: naming that position, or target, changes nothing, and another
// position is found at other iterations.
TEST(WatchPosition, AStudyOfGeneratedDocumentsWatchesTheTargetOrTheNamedPosition) {
    const std::string cells = TempPath("watch-gen.csv"), trials = TempPath("watch-gen.trials.csv");
    const std::vector<std::string> study = {"--vary", "population=15,25", "--trials", "3", "--iterations", "60",
                                            "--search-space-size", "200", "--seed", "9", "--output", cells,
                                            "--trials-output", trials};
    // Runs the study with extra options and returns the last column, one entry per trial. Every
    // call overwrites both output files.
    const auto foundColumn = [&](const std::vector<std::string>& more) {
        std::vector<std::string> args = study;
        args.insert(args.end(), more.begin(), more.end());
        // EXPECT rather than ASSERT: a fatal assertion returns without a value, which does not
        // compile in a lambda that returns one.
        EXPECT_EQ(Invoke(StudyCommand, args).Code, 0);
        std::vector<std::string> found;
        const auto rows = DataLines(ReadFile(trials));
        // Cutting after the last comma keeps an empty entry for a trial that found nothing, which
        // Cells would lose.
        for (std::size_t i = 1; i < rows.size(); ++i) found.push_back(rows[i].substr(rows[i].rfind(',') + 1));
        return found;
    };
    const auto byDefault = foundColumn({});
    ASSERT_EQ(byDefault.size(), 6u);
    // Read now, while the file still holds the default study's cells; the calls below write it
    // again.
    const auto cellRows = DataLines(ReadFile(cells));
    const std::string target = Cells(cellRows[1])[3];
    ASSERT_EQ(Cells(cellRows[0])[3], "target_position");
    EXPECT_EQ(Cells(cellRows[2])[3], target);  // one generator setting: one target position
    EXPECT_EQ(foundColumn({"--watch-position", "target"}), byDefault);
    EXPECT_EQ(foundColumn({"--watch-position", target}), byDefault);
    // Shows that the option has an effect here; without this line the two equalities above would
    // also hold if study ignored it.
    EXPECT_NE(foundColumn({"--watch-position", "3"}), byDefault);
}

}  // namespace
