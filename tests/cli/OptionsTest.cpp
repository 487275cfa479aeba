// The command line's flags: the settings table against the options window's
// ranges and defaults, the parser's rules for values, the quoting of a user's
// bytes in error lines, '#' lines and JSON, and the documents it refuses.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "CliTestSupport.h"
#include "common/DocumentLimit.h"

using namespace clitest;
using namespace lexidrift;
using namespace lexidrift::cli;

namespace {

// The options window's edits and controls: range and default of each.
struct TFlagFact {
    // Spelled without the leading dashes, as FindSettingFlag expects it.
    const char* Name;
    // Compared as text with FlagRange: "1..100" for a bounded number, the names joined by "|" for
    // a choice.
    const char* Range;
    const char* Default;
};
// The order counts: row i is compared with SettingFlags()[i]. A new setting needs its row at the
// same place here, or the rows after it fail as well.
const TFlagFact WindowFacts[] = {
    {"network", "full|lattice", "full"},
    {"population", "1..32768", "10000"},
    {"lattice-width", "1..200", "100"},
    {"lattice-height", "1..200", "100"},
    {"radius", "1..50", "1"},
    {"recruitment", "passive|active|combination", "passive"},
    {"context", "none|free|sensitive", "none"},
    {"halting", "strong|weak", "strong"},
    {"termination", "autodetect|steady-state|max-iterations|continuous", "autodetect"},
    {"threshold", "1..100", "5"},
    {"noise-tolerance", "any integer", "2"},
    {"steady-state", "1..100", "75"},
    {"max-iterations", "1..1000", "40"},
    {"experiment-max-iterations", "1..1000", "50"},
    {"trials", "1..10000", "10"},
    {"parameter", "average-activity|population|search-space|model-size|model-instantiation", "average-activity"},
    {"generate", "yes|no", "yes"},
    {"search-space-size", "1..50000", "500"},
    {"model-size", "1..1000", "10"},
    {"model-instantiation", "0..1", "0.7"},
    {"noise-level", "0..1", "0.5"},
    {"noise-frequency", "0..1", "0.2"},
};

TEST(SettingsFlags, EverySettingWithTheWindowsRangeAndDefault) {
    // Fatal, because the loop indexes SettingFlags() by this table's size.
    ASSERT_EQ(SettingFlags().size(), std::size(WindowFacts));
    for (std::size_t i = 0; i < std::size(WindowFacts); ++i) {
        const TFlagFact& fact = WindowFacts[i];
        SCOPED_TRACE(fact.Name);
        EXPECT_STREQ(SettingFlags()[i].Name, fact.Name) << "the order of the reproduction headers";
        // The entry is looked up again by name, so that both ways of reaching it are covered: by
        // place above, by name here.
        const TSettingFlag* flag = FindSettingFlag(fact.Name);
        ASSERT_NE(flag, nullptr);
        EXPECT_EQ(FlagRange(*flag), fact.Range);
        EXPECT_EQ(FlagDefault(*flag), fact.Default);
        const std::string help = FlagHelp(*flag);
        // A choice shows its names as the value, a number its range in the help.
        if (flag->Kind == TSettingFlag::Choice)
            EXPECT_EQ(FlagValueName(*flag), fact.Range);
        else
            EXPECT_NE(help.find(fact.Range), std::string::npos) << help;
        EXPECT_NE(help.find(std::string("(default ") + fact.Default + ")"), std::string::npos) << help;
    }
    // The seed is a flag of the commands but not a setting, so the table must not know it.
    EXPECT_EQ(FindSettingFlag("seed"), nullptr);
}

TEST(SettingsFlags, EveryChoiceNameSetsItsValueAndReadsBack) {
    for (const TSettingFlag& flag : SettingFlags()) {
        if (flag.Kind != TSettingFlag::Choice) continue;
        for (const TChoiceName& choice : flag.Choices) {
            SCOPED_TRACE(std::string(flag.Name) + " " + choice.Name);
            // A fresh object for each name keeps the previous choice from standing in for one that
            // was not applied.
            lexidrift::SearchSettings settings;
            ApplySettingFlag(flag, choice.Name, settings);
            // Read back both ways: as the text that the headers print and as the stored value.
            EXPECT_EQ(FlagValue(flag, settings), choice.Name);
            EXPECT_EQ(flag.GetChoice(settings), choice.Value);
        }
        lexidrift::SearchSettings settings;
        try {
            // The network setting has "full", so there this also shows that names are matched with
            // their case. For the other choices it is simply an unknown name.
            ApplySettingFlag(flag, "Full", settings);
            // Reached when nothing was thrown, without which a flag that takes the wrong name
            // would pass unnoticed.
            ADD_FAILURE() << flag.Name << " took a name it does not have";
        } catch (const TFlagError& e) {
            // The error carries the bare flag name and the message apart from each other. The
            // "--network: " in front, seen in the quoting test, is not part of the message.
            EXPECT_EQ(e.Flag, flag.Name);
            EXPECT_EQ(e.Message, "'Full' is not one of " + FlagRange(flag));
        }
    }
}

struct TArgsCase {
    std::vector<std::string> Args;
    int Code;
    const char* Text;  // in stderr when refused, in the trace when accepted
};

TEST(CliParser, ValuesMissingGivenInlineNegativeAndRefusedUpFront) {
    const std::string trace = TempPath("parser.trace.csv");
    // A following word that starts with two dashes is not taken as a value, so "--trace --json"
    // lacks one, while "-1" and "-x-" are taken. A value like "--x--" has to be given inline with
    // "=". The number limits are tried one past the edge: 2147483648 is one more than a signed
    // 32-bit integer holds, and 4294967296 one more than an unsigned one. In the accepted rows,
    // 0x10 is read as hexadecimal and reported as 16.
    const std::vector<TArgsCase> cases = {
        {{"--trace", "--json"}, 2, "--trace needs a value (FILE|-)"},
        {{"--limit", "2", "--population"}, 2, "--population needs a value (N)"},
        {{"--json=yes"}, 2, "--json takes no value"},
        {{"--limit", "0"}, 2, "--limit: '0' is not a positive integer"},
        {{"--limit", "-3"}, 2, "--limit: '-3' is not a positive integer"},
        {{"--limit", " 3"}, 2, "--limit: ' 3' is not a positive integer"},
        {{"--limit=2147483648"}, 2, "--limit: '2147483648' is too large (at most 2147483647)"},
        {{"--noise-tolerance", "abc"}, 2, "--noise-tolerance: 'abc' is not a valid integer value"},
        {{"--seed", "4294967296"}, 2, "--seed: '4294967296' does not fit 32 bits"},
        {{"--seed", "0x"}, 2, "--seed: '0x' is not a seed"},
        {{"--document", "a", "--text", "b", "--search", "x"}, 2, "give either --document or --text, not both"},
        {{"--population=50", "--noise-tolerance", "-1", "--limit=2", "--seed=0x10", "--text=--x--", "--search",
          "x", "--trace", trace},
         0, "# setting population=50\n# setting lattice-width=100"},
        {{"--noise-tolerance=-1", "--limit", "2", "--text", "-x-", "--search=-", "--trace=" + trace}, 0,
         "# setting noise-tolerance=-1\n"},
        {{"--limit", "2", "--seed=0x10", "--text=--x--", "--search", "x", "--trace", trace}, 0,
         "# document: text, 5 characters\n# search: \"x\"\n# starting_seed=16\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Args.front() + " " + (c.Args.size() > 1 ? c.Args[1] : ""));
        // The accepted rows write to the same path, so a trace left by one of them could satisfy
        // the next check.
        std::filesystem::remove(trace);
        const TResult r = Invoke(RunCommand, c.Args);
        EXPECT_EQ(r.Code, c.Code) << r.Err;
        if (c.Code != 0) {
            EXPECT_NE(r.Err.find(c.Text), std::string::npos) << r.Err;
            // A refused command must stop before it opens its outputs.
            EXPECT_FALSE(std::filesystem::exists(trace));
        } else {
            EXPECT_NE(ReadFile(trace).find(c.Text), std::string::npos) << ReadFile(trace);
        }
    }
}

// No byte of a user's text may reach a terminal or a file raw when it is a
// control byte: only the line breaks that end lines.
void ExpectNoControlBytes(const std::string& text) {
    for (const char ch : text) {
        // Plain char may be signed. Without the cast, bytes from 0x80 up would be negative and
        // fail the comparison with 0x20, though they are allowed here. Tabs and carriage returns
        // do fail.
        const auto c = static_cast<unsigned char>(ch);
        EXPECT_TRUE(c == '\n' || (c >= 0x20 && c != 0x7F)) << "raw byte " << int(c) << " in: " << text;
    }
}

// --limit, --jobs and the shard's K and M read their counts by one rule:
// digits only. Each input is given to every flag; the shard's K and M each
// in the other's place of a valid pair.
TEST(CliParser, CountsAreDigitsOnlyForEveryFlag) {
    // "02" counts as 2 because it is all digits. "-0" is refused for its sign, even by --jobs,
    // which takes 0.
    const struct {
        const char* Text;
        bool Accepted;  // by a flag whose minimum it meets
    } inputs[] = {
        {"2", true},    {"02", true},   {"+2", false}, {"-2", false}, {"x2", false}, {"0x2", false},
        {" 2", false},  {"2 ", false},  {"-0", false},  {"2.0", false}, {"", false},  {"2e0", false},
    };
    for (const auto& input : inputs) {
        const std::string text = input.Text;
        SCOPED_TRACE("'" + text + "'");
        // The "=" form hands over the empty text and the values with a leading dash or space as
        // they are, so that the number rule judges them and not the search for a value.
        const TResult limit = Invoke(RunCommand, {"--text", "ab", "--search", "a", "--population", "5", "--limit=" + text});
        EXPECT_EQ(limit.Code, input.Accepted ? 0 : 2) << limit.Err;
        // One trial, two iterations and five agents keep the accepted inputs quick, since those
        // really run.
        const TArgs tiny = {"--trials", "1", "--experiment-max-iterations", "2", "--population", "5"};
        TArgs jobs = {"--streams", "per-trial", "--jobs=" + text};
        jobs.insert(jobs.end(), tiny.begin(), tiny.end());
        const TResult jobsRun = Invoke(ExperimentCommand, jobs);
        EXPECT_EQ(jobsRun.Code, input.Accepted ? 0 : 2) << jobsRun.Err;
        // For "2" this gives 2/3 and 0/2, both valid pairs. For the empty text it gives "/3" and
        // "0/", where one side is missing. The other number is valid each time, so a refusal can
        // be put down to the text under test.
        for (const std::string& shard : {text + "/3", "0/" + text}) {
            const TResult shardRun = Invoke(ExperimentCommand, {"--streams", "per-trial", "--shard", shard,
                                                                "--list-seeds", "--trials", "1"});
            EXPECT_EQ(shardRun.Code, input.Accepted ? 0 : 2) << shard << ": " << shardRun.Err;
            if (!input.Accepted) {
                EXPECT_NE(shardRun.Err.find("--shard: '" + text + "' is not"), std::string::npos);
            }
        }
        if (!input.Accepted) {
            // The wording differs because the minimums do: --limit starts at 1, --jobs at 0.
            EXPECT_NE(limit.Err.find("--limit: '" + text + "' is not a positive integer"), std::string::npos);
            EXPECT_NE(jobsRun.Err.find("--jobs: '" + text + "' is not a whole number of at least 0"),
                      std::string::npos);
        }
    }
}

TEST(CliQuoting, EdgeBytesAreEscapedInErrorsHeadersAndJson) {
    // Holds a delete byte, a control byte, the escape sequence that clears a terminal, both kinds
    // of quote, a backslash and a tab.
    const std::string nasty = std::string("a\x7f\x01\x1b[2J\"'\\\t") + "b";
    {
        const TResult r = Invoke(RunCommand, {"--network", nasty});
        EXPECT_EQ(r.Code, 2);
        // Error lines put the value in single quotes, so the single quote and the backslash are
        // escaped while the double quote stays as it is.
        EXPECT_NE(r.Err.find("--network: 'a\\x7f\\x01\\x1b[2J\"\\'\\\\\\tb' is not one of full|lattice"),
                  std::string::npos)
            << r.Err;
        ExpectNoControlBytes(r.Err);
    }
    {
        // The option's name is the user's text too, and is quoted by the same rule as a value.
        const TResult r = Invoke(RunCommand, {"--" + nasty});
        EXPECT_NE(r.Err.find("unknown option '--a\\x7f\\x01\\x1b[2J"), std::string::npos) << r.Err;
        ExpectNoControlBytes(r.Err);
    }
    {
        const TResult r = Invoke(lexidrift::cli::ExperimentCommand, {"--parameter", "population", "--initial", nasty});
        EXPECT_EQ(r.Code, 2);
        ExpectNoControlBytes(r.Err);
    }
    // The document holds its search string, so the match is found and shown.
    const std::string trace = TempPath("quoting.trace.csv");
    // 0xff is not a control byte, so ExpectNoControlBytes would let it through raw. The exact
    // texts expected below are what pin its escaping.
    const std::string search = "\x7f\x01\xff";
    const TResult r = Invoke(RunCommand, {"--text", "xx" + search + "yy", "--search", search, "--population", "50",
                                          "--limit", "30", "--termination", "continuous", "--json", "--trace", trace});
    ASSERT_EQ(r.Code, 0) << r.Err;
    const std::string header = ReadFile(trace);
    EXPECT_NE(header.find("# search: \"\\x7f\\x01\\xff\"\n"), std::string::npos) << header;
    // This is the command line repeated in the header, with its arguments in double quotes. The
    // spaces at both ends show that it stands among other arguments.
    EXPECT_NE(header.find(" \"--text\" \"xx\\x7f\\x01\\xffyy\" "), std::string::npos) << header;
    EXPECT_NE(r.Out.find("\"match\": \"\\u007f\\u0001\\u00ff\""), std::string::npos) << r.Out;
    ExpectNoControlBytes(header);
    ExpectNoControlBytes(r.Out);
}

TEST(CliRun, TraceOnStandardOutputLeavesItPureCsv) {
    const TResult r = Invoke(RunCommand, {"--population", "20", "--limit", "3", "--trace", "-"});
    ASSERT_EQ(r.Code, 0) << r.Err;
    const auto rows = DataLines(r.Out);
    // The header and one row for each of the 3 iterations.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], "iteration,active_count,activity_percent,largest_cluster,cluster_count");
    // rfind with position 0 tests the start of the row alone, and the comma keeps "1" from
    // matching "10".
    for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_EQ(rows[i].rfind(std::to_string(i) + ",", 0), 0u) << rows[i];
    EXPECT_EQ(CommentLines(r.Out).back(), "# complete");
    // With the trace on standard output, the summary moves to standard error. The next check makes
    // sure that it is not printed in both places.
    EXPECT_NE(r.Err.find("iterations:      3\n"), std::string::npos) << r.Err;
    EXPECT_EQ(r.Out.find("iterations:"), std::string::npos);
}

TEST(CliRun, ContinuousRunGoesOnAfterTheHaltingTestHolds) {
    // Both runs share these arguments, so the termination rule and its limit are what sets them
    // apart.
    const std::vector<std::string> easy = {"--text", "xxabcxx", "--search", "abc", "--population", "100", "--json"};
    std::vector<std::string> autodetect = easy;
    const TResult stopped = Invoke(RunCommand, autodetect);
    ASSERT_EQ(stopped.Code, 0) << stopped.Err;
    ASSERT_NE(stopped.Out.find("\"end\": \"converged\""), std::string::npos) << stopped.Out;
    const auto at = stopped.Out.find("\"iterations\": ");
    // 14 is the length of "\"iterations\": ", quotes, colon and space included; atoi then stops at
    // the comma behind the number.
    const int converged = std::atoi(stopped.Out.c_str() + at + 14);
    // If convergence came at 400 or later, a run of 400 iterations would not show that it went on
    // past that point.
    ASSERT_LT(converged, 400) << "the halting test must hold well before the limit";

    std::vector<std::string> continuous = easy;
    continuous.insert(continuous.end(), {"--termination", "continuous", "--limit", "400"});
    const TResult r = Invoke(RunCommand, continuous);
    ASSERT_EQ(r.Code, 0) << r.Err;
    EXPECT_NE(r.Out.find("\"iterations\": 400, \"end\": \"limit\""), std::string::npos) << r.Out;
}

TEST(CliExperiment, BoundsTakeTheirPromptsMaximum) {
    const TResult r = Invoke(lexidrift::cli::ExperimentCommand,
                             {"--parameter", "search-space", "--initial", "10000", "--step", "1", "--points", "50",
                              "--trials", "1", "--experiment-max-iterations", "1", "--population", "10"});
    ASSERT_EQ(r.Code, 0) << r.Err;
    const auto rows = DataLines(r.Out);
    // The header and 50 points. Counting from 10000 in steps of 1, the last point is 10000 + 49 =
    // 10049.
    ASSERT_EQ(rows.size(), 51u);
    EXPECT_EQ(rows[1].rfind("10000,", 0), 0u);
    EXPECT_EQ(rows[50].rfind("10049,", 0), 0u);
}

TEST(CliDocument, DirectoriesDevicesAndTooLargeFilesAreRefusedByPath) {
    const std::string big = TempPath("too-large.txt");
    {
        // The temporary stream closes at the end of this statement, so the file exists with its
        // one byte before truncate stretches it to one past the limit.
        std::ofstream(big).put('x');
        ASSERT_EQ(truncate(big.c_str(), lexidrift::MaxDocumentLength + 1), 0);  // sparse: no disk used
    }
    const std::string folder = std::filesystem::temp_directory_path().string();
    // /dev/zero has no end, so it has to be refused before reading starts. The same goes for the
    // big file, where reading first would mean loading a gigabyte.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {folder, "cannot read '" + folder + "': it is a directory, not a file"},
        {"/dev/zero", "cannot read '/dev/zero': it is a device, not a file"},
        {big, "cannot read '" + big + "': The file is too large (a document holds at most 1073741823 characters)."},
        {"/nonexistent/x", "cannot read '/nonexistent/x': No such file or directory"},
    };
    for (const auto& [path, message] : cases) {
        const TResult run = Invoke(RunCommand, {"--document", path, "--search", "a"});
        // An unreadable document ends with 1, unlike a bad command line, which ends with 2.
        EXPECT_EQ(run.Code, 1) << path;
        // The whole of standard error is compared, so an added prefix, usage text or line break
        // would fail.
        EXPECT_EQ(run.Err, message);
        const TResult experiment = Invoke(lexidrift::cli::ExperimentCommand, {"--document", path, "--search", "a"});
        EXPECT_EQ(experiment.Code, 1) << path;
        EXPECT_EQ(experiment.Err, message);
    }
    std::filesystem::remove(big);
}

}  // namespace

namespace {

// --help says for each output whether "-" (standard output) is taken.
TEST(CliHelp, SaysWhichOutputsTakeTheDash) {
    struct TCase {
        // The commands share one signature: arguments, output stream, error stream. That is why a
        // table can hold them.
        int (*Command)(const TArgs&, std::ostream&, std::ostream&);
        // The two leading spaces belong to the help's layout and are matched too. The last entry
        // is the note on an output that does not take the dash.
        const char* Line;
    } cases[] = {
        {RunCommand, "  --trace FILE|-"},
        {RunCommand, "  --agents FILE|-"},
        {RunCommand, "  --document FILE|-"},
        {GenerateCommand, "  --document-out FILE|-"},
        {GenerateCommand, "  --model-out FILE|-"},
        {ExperimentCommand, "  --output FILE|-"},
        {ExperimentCommand, "(a file, not -)"},
    };
    for (const auto& c : cases) {
        const TResult r = Invoke(c.Command, {"--help"});
        EXPECT_EQ(r.Code, 0);
        // Help that was asked for goes to standard output with code 0; it is not an error.
        EXPECT_NE(r.Out.find(c.Line), std::string::npos) << c.Line;
    }
}

}  // namespace
