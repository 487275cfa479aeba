// lexidrift-cli study in process: bad designs refused before anything is
// written, the same bytes from one process and from every core, and the
// passive steady state against the best match's quality.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "ChartRecorder.h"
#include "CliTestSupport.h"

using namespace clitest;
using lexidrift::cli::MergeCommand;
using lexidrift::cli::StudyCommand;

namespace {

using clitest::Fields;

// Each case is one invocation that must end the same way: exit code 2, a single error line
// starting with the expected text, nothing on standard output and neither result file created. The
// cases cover malformed factors, limits, and settings that contradict each other, such as a
// lattice setting varied when no cell is a lattice.
TEST(StudyCommand, BadDesignsRefusedWithNothingWritten) {
    const std::string out = TempPath("refused.csv");
    const struct {
        std::vector<std::string> args;
        // A prefix of the expected error, not the whole of it. An entry such as "--trials: " pins
        // the flag that is blamed and leaves the rest of the wording free.
        std::string line;
    } cases[] = {
        {{"--vary", "population="}, "--vary population: the value list is empty"},
        {{"--vary", "population=10", "--vary", "population=20"}, "--vary population: the factor is given twice"},
        {{"--vary", "population=1:1:40", "--vary", "noise-level=0:0.1:0.9"},
         "--max-cells: the design has 400 cells, more than the limit 100; give --max-cells 400 to run it"},
        {{"--network", "lattice", "--lattice-width", "20", "--lattice-height", "20", "--vary", "population=10:100:500"},
         "--vary population: 10 agents leave cells of a 20 x 20 lattice without an agent"},
        {{"--vary", "noise-level=0.5", "--trials", "0"}, "--trials: "},
        {{"--vary", "noise-level=0.5", "--iterations", "1000001"}, "--iterations: "},
        {{"--vary", "noise-level=0.5", "--trials", "100001"}, "--trials: '100001' is too large (at most 100000)"},
        {{"--trials", "5"}, "--vary: a study needs at least one factor"},
        {{"--vary", "noise-level=0.5", "--convergence", "averaged"}, "--convergence: 'averaged' is neither"},
        {{"--vary", "noise-level=0.5", "--model-size", "10", "--target-kept", "11"},
         "--target-kept: 11 letters kept of a model of 10"},
        {{"--vary", "population=20", "--text", "the cat", "--search", "at", "--watch-position", "target"},
         "--watch-position target: a given document has no generated target; give a position"},
        {{"--vary", "population=20", "--text", "the cat", "--search", "at", "--watch-position", "8"},
         "--watch-position: 8 is not a position of the document (1 to 7)"},
        {{"--vary", "population=20", "--watch-position", "0"}, "--watch-position: '0' is not a positive integer"},
        {{"--vary", "radius=1,3"}, "--vary radius: no cell is a lattice (--network lattice)"},
        {{"--vary", "population=20", "--vary", "lattice-height=5,10"},
         "--vary lattice-height: no cell is a lattice (--network lattice)"},
        {{"--vary", "search-space-size=100,200", "--text", "the cat", "--search", "at"},
         "--vary search-space-size: a given document (--document or --text) is not generated"},
        {{"--vary", "population=20,30", "--vary", "target-kept=1,2", "--text", "the cat", "--search", "at"},
         "--vary target-kept: a given document (--document or --text) is not generated"},
        // A factor's name and values reach the terminal escaped.
        {{"--vary", "population=\x1b[31m\r"}, "--vary population=\\x1b[31m\\r: "},
        {{"--vary", "\x1b[2J=1"}, "--vary \\x1b[2J: no such setting"},
        {{"--vary", "\x1b[2J"}, "--vary: '\\x1b[2J' is not SETTING=VALUES"},
        {{"--vary", "population=1:\x01:5"}, "--vary population: '1:\\x01:5' is no range"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        // These go on every case, so the limit of 100 cells is in force throughout. Ranges read
        // low:step:high: 1:1:40 gives 40 populations and 0:0.1:0.9 gives 10 noise levels, so that
        // design has 40 x 10 = 400 cells and is refused.
        args.insert(args.end(), {"--max-cells", "100", "--output", out, "--trials-output", out + ".trials"});
        // The cell limit given last: a case that tests it keeps its own.
        const TResult r = Invoke(StudyCommand, args);
        EXPECT_EQ(r.Code, 2) << c.line;
        // Taking a prefix of the error cannot throw when the error is shorter than the expected
        // text; the comparison then simply fails and prints the whole message.
        EXPECT_EQ(r.Err.substr(0, c.line.size()), c.line) << r.Err;
        EXPECT_EQ(r.Err.find('\n'), std::string::npos) << r.Err;
        // Control bytes from the arguments must appear as printable escapes, for example \x1b as
        // four characters, so a quoted value cannot drive the terminal or split the message over
        // lines.
        for (const char raw : {'\x1b', '\r', '\x01'}) EXPECT_EQ(r.Err.find(raw), std::string::npos) << r.Err;
        // Both paths are shared by all the cases, so a file written by one wrongly accepted design
        // also fails the cases after it.
        EXPECT_FALSE(std::filesystem::exists(out));
        EXPECT_FALSE(std::filesystem::exists(out + ".trials"));
        EXPECT_EQ(r.Out, "");
    }
}

TEST(StudyCommand, SameBytesFromOneProcessAndEveryCore) {
    // Two populations by three recruitment modes give 6 cells, and 7 trials each give 42 trials
    // for the workers to share. The fixed seed is what makes two separate runs comparable.
    const std::vector<std::string> study{"--vary", "population=200,500", "--vary", "recruitment=passive,active,combination",
                                         "--trials", "7", "--iterations", "80", "--seed", "5"};
    std::string cells[2], trials[2];
    // One job is the sequential reference; 0 asks for every core.
    const char* jobs[] = {"1", "0"};
    for (int i = 0; i < 2; ++i) {
        std::vector<std::string> args = study;
        // The two runs differ in file names as well as in the job count. Comparing whole files
        // therefore also requires that neither the output paths nor --jobs show up in the recorded
        // header.
        const std::string path = TempPath(std::string("cells-") + jobs[i] + ".csv");
        args.insert(args.end(), {"--jobs", jobs[i], "--output", path, "--trials-output", path + ".trials"});
        const TResult r = Invoke(StudyCommand, args);
        // Fatal on purpose: without a successful run there are no files worth comparing below.
        ASSERT_EQ(r.Code, 0) << r.Err;
        cells[i] = ReadFile(path);
        trials[i] = ReadFile(path + ".trials");
    }
    EXPECT_EQ(cells[0], cells[1]);
    EXPECT_EQ(trials[0], trials[1]);
    const auto rows = DataLines(trials[0]);
    // One header line and a row for each trial of each cell: 1 + 6 * 7 = 43.
    ASSERT_EQ(rows.size(), 1u + 6 * 7);
    // The varied factors sit between the cell number and the trial number, in the order they were
    // given. Scripts that read the trials table depend on these names, so a change here is a
    // change of format.
    EXPECT_EQ(rows[0], "cell,population,recruitment,trial,trial_seed,target_quality,converged,convergence,"
                       "final_level,target_found");
    EXPECT_EQ(DataLines(cells[0]).size(), 1u + 6);
    // The end marker is the last comment line of the cells table, which lets a reader tell a
    // finished table from one that stops early.
    EXPECT_EQ(CommentLines(cells[0]).back(), "# complete");
}

// Standard output carries one table: the trials go there only when the
// cells go to a file.
TEST(StudyCommand, OneTableOnStandardOutput) {
    const std::vector<std::string> study{"--vary", "population=20,30", "--trials", "2", "--iterations", "5"};
    // Three ways for the cells to claim standard output: by default, by an explicit "-", and as
    // JSON. Each must make a trials table on "-" a conflict.
    for (const std::vector<std::string>& outputs :
         {std::vector<std::string>{"--trials-output", "-"}, {"--output", "-", "--trials-output", "-"},
          {"--json", "--trials-output", "-"}}) {
        std::vector<std::string> args = study;
        args.insert(args.end(), outputs.begin(), outputs.end());
        const TResult r = Invoke(StudyCommand, args);
        EXPECT_EQ(r.Code, 2) << r.Out;
        // The error is compared whole here, so it must also carry no trailing newline.
        EXPECT_EQ(r.Err, "--trials-output -: the cells go to standard output; give --output FILE");
        EXPECT_EQ(r.Out, "");
    }
    std::vector<std::string> args = study;
    const std::string cells = TempPath("one-table.csv");
    // With the cells sent to a file, standard output is free and the same trials option becomes
    // valid.
    args.insert(args.end(), {"--output", cells, "--trials-output", "-"});
    const TResult r = Invoke(StudyCommand, args);
    ASSERT_EQ(r.Code, 0) << r.Err;
    const auto rows = DataLines(r.Out);
    // The header plus 2 cells of 2 trials each, so 5 lines; the cells file below has the header
    // plus one line per cell, so 3.
    ASSERT_EQ(rows.size(), 1u + 2 * 2);
    // The first 22 characters are exactly the cell, the one factor and the trial columns with
    // their commas. The remaining columns are left to the test that compares the full header.
    EXPECT_EQ(rows[0].substr(0, 22), "cell,population,trial,");
    EXPECT_EQ(DataLines(ReadFile(cells)).size(), 1u + 2);
}

// A study's trial count is its own: past the window's cap of 10000
// averaged trials, up to the study's limit, and recorded as given.
TEST(StudyCommand, RunsMoreTrialsThanTheWindowAverages) {
    const std::string path = TempPath("many-trials.csv");
    // A factor with a single value makes a study of one cell. The tiny population, short document
    // and two iterations keep 10001 trials cheap, since only the count matters.
    const TResult r = Invoke(StudyCommand, {"--vary", "population=10", "--population", "10", "--search-space-size", "50",
                                            "--iterations", "2", "--trials", "10001", "--output", path,
                                            "--trials-output", path + ".trials"});
    ASSERT_EQ(r.Code, 0) << r.Err;
    const std::string cells = ReadFile(path);
    const auto rows = DataLines(cells);
    ASSERT_EQ(rows.size(), 2u);
    const auto names = Fields(rows[0]);
    const auto values = Fields(rows[1]);
    // The column is looked up by name so that added columns do not break the test. A missing name
    // gives the index one past the last column, which the bounds check below turns into a failure
    // before the value is read.
    const auto at = std::find(names.begin(), names.end(), "trials") - names.begin();
    ASSERT_LT(static_cast<std::size_t>(at), values.size());
    EXPECT_EQ(values[at], "10001");
    // The newlines on both sides make this match a complete header line, so a longer number
    // beginning with 10001 would not pass.
    EXPECT_NE(cells.find("\n# setting trials=10001\n"), std::string::npos);
    EXPECT_EQ(DataLines(ReadFile(path + ".trials")).size(), 1u + 10001);
}

// Binary mode keeps line endings exactly as given, which the CRLF cases depend on. The stream is a
// temporary, so the file is flushed and closed when the statement ends and a command can read it
// straight away.
void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Runs one study whole and again as three shards, then requires the merge to reproduce both tables
// byte for byte. The same shards are then damaged in various ways to check that merge refuses them
// and writes nothing.
TEST(StudyCommand, MergedShardsGiveTheBytesOfOneRun) {
    const std::string doc = Fixture("doc500.txt");
    // Two populations by two tolerances with 5 trials each make 20 trials, a number that three
    // shards cannot share equally, so uneven shares are covered too.
    const std::vector<std::string> study{"--vary", "population=150,400", "--vary", "noise-tolerance=1,3", "--trials", "5",
                                         "--iterations", "70", "--seed", "9", "--document", doc, "--search",
                                         "abcdefghij", "--convergence", "passage"};
    const std::string whole = TempPath("whole.csv");
    std::vector<std::string> args = study;
    args.insert(args.end(), {"--output", whole, "--trials-output", whole + ".trials"});
    ASSERT_EQ(Invoke(StudyCommand, args).Code, 0);
    std::vector<std::string> shards;
    for (int k = 0; k < 3; ++k) {
        shards.push_back(TempPath("shard-" + std::to_string(k)));
        args = study;
        // The middle shard runs with two jobs and the others with one, so the merge result must
        // not depend on how each shard was computed.
        args.insert(args.end(), {"--shard", std::to_string(k) + "/3", "--jobs", k == 1 ? "2" : "1", "--output",
                                 shards.back()});
        const TResult r = Invoke(StudyCommand, args);
        ASSERT_EQ(r.Code, 0) << r.Err;
    }
    const std::string merged = TempPath("merged.csv");
    // The shards are passed out of order (2, 0, 1). The merge has to put the rows in order from
    // what the shards contain, not from their place on the command line.
    std::vector<std::string> merge = {shards[2], shards[0], shards[1], "--output", merged, "--trials-output",
                                      merged + ".trials"};
    const TResult r = Invoke(MergeCommand, merge);
    ASSERT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(ReadFile(merged), ReadFile(whole));
    EXPECT_EQ(ReadFile(merged + ".trials"), ReadFile(whole + ".trials"));
    // What editors and mail do to a shard changes nothing.
    std::string crlf;
    // Every line end becomes CRLF, and blank lines of both kinds are added after the end when the
    // file is written. The checksum must still match, so it cannot depend on the line endings or
    // on trailing blank lines.
    for (const char c : ReadFile(shards[1])) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const std::string mailed = TempPath("mailed-shard");
    WriteText(mailed, crlf + "\r\n\n");
    ASSERT_EQ(Invoke(MergeCommand, {shards[0], mailed, shards[2], "--output", TempPath("mailed.csv")}).Code, 0);
    EXPECT_EQ(ReadFile(TempPath("mailed.csv")), ReadFile(whole));
    // A shard changed after its run: a level within its range, a count no
    // run writes, the checksum gone.
    const auto changed = [&](const std::string& name, const std::string& from, const std::string& to) {
        std::string text = ReadFile(shards[1]);
        const auto at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) text.replace(at, from.size(), to);
        const std::string path = TempPath(name);
        WriteText(path, text);
        return path;
    };
    // Index 0 is the column header, so this is the shard's first row of data.
    const std::string row = DataLines(ReadFile(shards[1]))[1];
    // The first trial's end seed with its last digit changed: still a seed.
    std::string seed = "\n", trial = "\n";
    // The nested searches find the third comma, and everything before it is kept. A row
    // "a,b,127,..." gives "\na,b,127", so the text ends in the last digit of the third field, the
    // seed. The leading newline ties the match to the start of a line.
    seed.append(row, 0, row.find(',', row.find(',', row.find(',') + 1) + 1));
    std::string reseeded = seed;
    // Moves the last digit on by one and wraps 9 to 0, so 127 becomes 128 and 129 becomes 120. The
    // length stays the same and the field is still a valid number, which leaves the checksum as
    // the means of noticing the change.
    reseeded.back() = static_cast<char>('0' + (reseeded.back() - '0' + 1) % 10);
    // Keeps the first field with its comma, "\na,". Replacing it with the same text plus "+" puts
    // a sign in front of the second field, giving "\na,+b", a form that must be rejected even
    // though many number parsers accept it.
    trial.append(row, 0, row.find(',') + 1);
    const std::string cut = TempPath("cut");
    const std::string sealed = ReadFile(shards[1]);
    // Drops the checksum line and anything after it, as a copy that stopped early would. The
    // "unsealed" case differs: it removes only the line's marker and leaves the checksum's value
    // behind as a stray line, so the two get different messages.
    WriteText(cut, sealed.substr(0, sealed.rfind("# checksum=")));
    // A set that is not whole is named, and nothing is written.
    const struct {
        std::vector<std::string> paths;
        // Text that must occur somewhere in the error. For the altered shards most messages
        // include the file's name, so the user learns which shard to run again.
        std::string message;
    } bad[] = {
        {{shards[0], shards[1]}, "shard 2/3 is missing"},
        {{shards[0], shards[1], shards[1]}, "given twice"},
        {{shards[0], shards[1], "/dev/zero"}, "/dev/zero: not a study shard"},
        {{shards[0], changed("reseeded", seed, reseeded), shards[2]},
         "reseeded: changed after its run (its lines do not match its checksum): run its shard again"},
        {{shards[0], changed("plus", trial, trial + "+"), shards[2]}, "is no count"},
        {{shards[0], changed("unsealed", "\n# checksum=", "\n"), shards[2]}, "unsealed: not a whole study shard"},
        {{shards[0], cut, shards[2]}, "cut: cut short (no checksum line after its end)"},
    };
    // The set with /dev/zero also guards against hanging: that input never ends and has no line
    // breaks, so merge must give up on it without looking for an end.
    for (const auto& b : bad) {
        std::vector<std::string> a = b.paths;
        a.insert(a.end(), {"--output", TempPath("never.csv")});
        const TResult refused = Invoke(MergeCommand, a);
        // Merge reports a bad set of shards with 1, whereas the study command reports a bad design
        // with 2. Scripts can tell the two apart, so keep the codes distinct.
        EXPECT_EQ(refused.Code, 1);
        EXPECT_NE(refused.Err.find(b.message), std::string::npos) << refused.Err;
        EXPECT_FALSE(std::filesystem::exists(TempPath("never.csv")));
    }
}

// A study written down reruns to the same bytes: from its own output's
// header, from a shard's, and from a hand-written flags file.
TEST(StudyCommand, RerunFromAFileGivesTheSameBytes) {
    const std::string doc = Fixture("doc500.txt");
    // The search string holds spaces, double quotes and a tab on purpose. It has to survive being
    // quoted into a recorded command line and read back.
    const std::vector<std::string> study{"--vary",   "noise-tolerance=1,3", "--trials", "4", "--iterations", "60",
                                         "--seed",   "11", "--document", doc, "--search", "abc \"d\"\tef",
                                         "--convergence", "passage"};
    const std::string original = TempPath("original.csv");
    std::vector<std::string> args = study;
    args.insert(args.end(), {"--output", original, "--trials-output", original + ".trials"});
    ASSERT_EQ(Invoke(StudyCommand, args).Code, 0);
    const std::string shard = TempPath("rerun-shard");
    args = study;
    // A shard holds part of the trials, but its header must describe the whole study, because the
    // rerun below uses it as a source and expects the complete tables.
    args.insert(args.end(), {"--shard", "1/2", "--output", shard});
    ASSERT_EQ(Invoke(StudyCommand, args).Code, 0);
    const std::string flags = TempPath("study.flags");
    // Exercises the loose parts of the flags format: comments, a blank line, padding around a flag
    // and its value, and a CRLF line end. The search value is the rest of its line taken
    // literally, so its quotes and tab need no escaping here.
    WriteText(flags, "# the tolerance study\n--vary noise-tolerance=1,3\n\n  --trials   4  \r\n--iterations 60\n"
                     "--seed 11\n--document " + doc + "\n--search abc \"d\"\tef\n# rule\n--convergence passage\n");
    // The same study in TOML: the factor under [vary], the switch-free flags
    // as keys (either spelling), the search string with TOML's escapes.
    const std::string toml = TempPath("study.toml");
    WriteText(toml, "# the tolerance study\nconvergence = \"passage\"\ntrials = 4\niterations = 60\nseed = 11\n"
                    "document = \"" + doc + "\"\nsearch = \"abc \\\"d\\\"\\tef\"\n\n[vary]\nnoise_tolerance = [1, 3]\n");
    // Five sources for one study: its cells table, its trials table, a shard, the flags file and
    // the TOML file. Each rerun overwrites the same two files and is checked before the next
    // begins.
    for (const std::string& from : {original, original + ".trials", shard, flags, toml}) {
        const std::string rerun = TempPath("rerun.csv");
        const TResult r =
            Invoke(StudyCommand, {"--from", from, "--jobs", "2", "--output", rerun, "--trials-output", rerun + ".t"});
        ASSERT_EQ(r.Code, 0) << from << ": " << r.Err;
        // TOML puts the factors last, so its recorded command has another
        // order; everything it ran and wrote is the same.
        const auto same = [&](const std::string& text) {
            // For the TOML source the recorded command is cut out of both texts, from its marker
            // up to but not including the line's newline. Both sides lose the same line, so the
            // rest still has to match byte for byte; the other sources are compared uncut.
            if (from != toml) return text;
            const auto line = text.find("# command: ");
            return text.substr(0, line) + text.substr(text.find('\n', line));
        };
        EXPECT_EQ(same(ReadFile(rerun)), same(ReadFile(original))) << from;
        EXPECT_EQ(same(ReadFile(rerun + ".t")), same(ReadFile(original + ".trials"))) << from;
    }
}

// A TOML study stands for the flags typed in the file's order (the factors'
// order is the cells' order), numbers as written, a true switch as the flag.
TEST(StudyCommand, ATomlStudyIsTheFlagsItSpellsInItsOrder) {
    const std::string toml = TempPath("order.toml");
    // Mixes the forms TOML allows: underscores and dashes in names, lists of numbers, and a
    // ready-made value list as a string. The false switch must add no flag at all, and 60 before
    // 50 shows that values are not sorted.
    WriteText(toml, "trials = 1\niterations = 5\nseed = 3\nsearch_space_size = 200\njson = false\n"
                    "[vary]\npopulation = [60, 50]\nnoise-level = [0.1, 0.3]\nrecruitment = \"passive,active\"\n");
    const TResult r = Invoke(StudyCommand, {"--from", toml});
    ASSERT_EQ(r.Code, 0) << r.Err;
    // The recorded command spells out the flags the file stands for and does not mention --from.
    // That keeps the output usable as a record even after the TOML file is changed or deleted.
    EXPECT_NE(r.Out.find("# command: lexidrift-cli study \"--trials\" \"1\" \"--iterations\" \"5\" \"--seed\" \"3\" "
                         "\"--search-space-size\" \"200\" \"--vary\" \"population=60,50\" "
                         "\"--vary\" \"noise-level=0.1,0.3\" \"--vary\" \"recruitment=passive,active\"\n"),
              std::string::npos)
        << r.Out;
    EXPECT_NE(r.Out.find("\ncell,population,noise-level,recruitment,"), std::string::npos) << r.Out;
    // Every cell generates its own document and search string: no one length or text to record.
    EXPECT_NE(r.Out.find("\n# document: generated, one a cell\n# search: generated, one a cell\n"), std::string::npos)
        << r.Out;
}

// A study file may say what to run, but not where results go, how many jobs to use or which shard
// to take. Each refused file must produce a message that locates the problem and must leave an
// existing result file alone.
TEST(StudyCommand, StudyFilesThatSayWhereResultsGoOrAreNoStudyAreRefused) {
    const std::string out = TempPath("from-refused.csv");
    // The destination already exists with known content. Checking that content after each case
    // proves more than checking for absence: an output opened too early would already have emptied
    // it.
    WriteText(out, "an earlier result\n");
    const std::string experiment = TempPath("experiment.csv");
    WriteText(experiment, "# lexidrift-cli 1.0 experiment\n# command: lexidrift-cli experiment \"--parameter\"\n");
    const std::string recordedOutput = TempPath("recorded-output.csv");
    // A file written by the right command is still refused when its recorded command names an
    // output, because rerunning it could overwrite those earlier results.
    WriteText(recordedOutput, "# lexidrift-cli 1.0 study\n# command: lexidrift-cli study \"--vary\" "
                              "\"noise-level=0.5\" \"--output\" \"x.csv\"\ncell\n");
    const struct {
        std::string text;  // the file's content; empty: the path is given as is
        std::string path;
        std::string message;
    } cases[] = {
        {"--vary noise-level=0.5\n--output " + out + "\n", "", "line 2: --output says where the study goes"},
        {"--vary noise-level=0.5\n--trials-output=x\n", "", "line 2: --trials-output says where"},
        {"--vary noise-level=0.5\n\n# a note\n--jobs 4\n", "", "line 4: --jobs says where"},
        {"--vary noise-level=0.5\n--shard 0/2\n", "", "line 2: --shard says where"},
        {"--vary noise-level=0.5\n--from other\n", "", "line 2: --from in a study file"},
        {"--vary noise-level=0.5\ntrials 5\n", "", "line 2: 'trials 5' is not a flag"},
        {"# only a comment\n\n", "", "no flags in the file"},
        {"", experiment, "written by another command than study"},
        {"", recordedOutput, "it records '--output'"},
        {"", "/dev/zero", "a line longer than 16 MiB"},
        {"", TempPath("no-such-study"), "cannot be read"},
        {"", TempPath("no-such-\x1b[2J\r"), "--from: " + TempPath("no-such-\\x1b[2J\\r") + ": cannot be read"},
        {"# lexidrift-cli 1.0 \x1b[2Jrun\n", "", "written by another command than study (lexidrift-cli 1.0 \\x1b[2Jrun)"},
        {"--vary noise-level=0.5\n--trials 0\n", "", "--trials: "},
    };
    for (const auto& c : cases) {
        std::string path = c.path;
        // An empty path means the case supplies its own content, which goes into a shared scratch
        // file; otherwise the path is used as it stands, including devices and files that do not
        // exist.
        if (path.empty()) {
            path = TempPath("refused.flags");
            WriteText(path, c.text);
        }
        const TResult r = Invoke(StudyCommand, {"--from", path, "--output", out});
        // Only failure is required here, as the list mixes unreadable files with bad content. The
        // TOML cases below pin the code to 2.
        EXPECT_NE(r.Code, 0) << c.message;
        EXPECT_NE(r.Err.find(c.message), std::string::npos) << r.Err;
        for (const char raw : {'\x1b', '\r'}) EXPECT_EQ(r.Err.find(raw), std::string::npos) << r.Err;
        EXPECT_EQ(ReadFile(out), "an earlier result\n") << c.message;
    }
    const struct {
        std::string text;
        // Entries without a line number, such as the empty list, pass the reading of the file and
        // are refused by the same check that a typed flag meets. For a repeated key or an unclosed
        // string only the line is pinned, not the wording.
        std::string message;
    } tomlCases[] = {
        {"trials = 5\noutput = \"x.csv\"\n[vary]\nnoise-level = [0.5]\n", "line 2: --output says where the study goes"},
        {"jobs = 4\n[vary]\nnoise-level = [0.5]\n", "line 1: --jobs says where"},
        {"from = \"other.toml\"\n", "line 1: --from in a study file"},
        {"population = [100, 200]\n", "line 1: population must be a number, a string or true (lists go under [vary])"},
        {"vary = 3\n", "line 1: vary must be a table"},
        {"[vary]\npopulation = [100, true]\n", "line 2: a value of population must be a number or a string"},
        {"[vary]\npopulation = { low = 1 }\n", "line 2: population must be a list"},
        {"[vary]\npopulation = []\n", "--vary population"},
        {"trials = 5\ntrials = 6\n", "line 2: "},
        {"trials = \"5\n", "line 1: "},
        {"# nothing\n", "no flags in the file"},
    };
    for (const auto& c : tomlCases) {
        const std::string path = TempPath("refused.toml");
        WriteText(path, c.text);
        const TResult r = Invoke(StudyCommand, {"--from", path, "--output", out});
        EXPECT_EQ(r.Code, 2) << c.message;
        EXPECT_NE(r.Err.find(c.message), std::string::npos) << r.Err;
        for (const char raw : {'\x1b', '\r'}) EXPECT_EQ(r.Err.find(raw), std::string::npos) << r.Err;
        EXPECT_EQ(ReadFile(out), "an earlier result\n") << c.message;
    }
    // The two spellings, "--from a" and "--from=b", must count as the same flag. The repetition is
    // reported instead of any trouble with the files a and b.
    const TResult twice = Invoke(StudyCommand, {"--from", "a", "--from=b"});
    EXPECT_EQ(twice.Code, 2);
    EXPECT_NE(twice.Err.find("--from: given twice"), std::string::npos) << twice.Err;
}

// Passive diffusion, no distractors, a target keeping k of 20 letters: the
// test at the target succeeds with probability a = k / 20, an inactive agent
// copies an active one's hypothesis with probability p, so the steady
// active share p solves p = a (p + (1 - p) p): p = 2 - 1/a.
TEST(StudyCommand, PassiveSteadyStateAgainstQuality) {
    // The range starts at 11 because the formula reaches zero at a = 10/20: p = 2 - 1/0.5 = 0.
    // From 11 letters up the active share is positive, from 2 - 1/0.55 = 0.18 to 2 - 1/1 = 1.
    // Noise is switched off so that the target is the one source of success, as the formula
    // assumes.
    const TResult r = Invoke(StudyCommand, {"--vary", "target-kept=11:1:20", "--model-size", "20",
                                            "--search-space-size", "1000", "--noise-level", "0", "--noise-frequency",
                                            "0", "--population", "1000", "--trials", "30", "--iterations", "1000",
                                            "--jobs", "0", "--seed", "1"});
    ASSERT_EQ(r.Code, 0) << r.Err;
    const auto rows = DataLines(r.Out);
    // A header and one row for each of the 10 values from 11 to 20.
    ASSERT_EQ(rows.size(), 11u);
    const auto header = Fields(rows[0]);
    const auto column = [&](const std::string& name) {
        return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) - header.begin());
    };
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const auto f = Fields(rows[i]);
        const double a = std::stod(f[column("target_quality")]);
        // Row i keeps 10 + i letters, so row 1 has quality 11/20 = 0.55 and row 10 has 20/20 = 1.
        // This ties each row to its factor value before the theory is applied to it.
        EXPECT_DOUBLE_EQ(a, (10 + static_cast<double>(i)) / 20);
        const double mean = std::stod(f[column("level_mean")]);
        const double low = std::stod(f[column("level_ci_low")]), high = std::stod(f[column("level_ci_high")]);
        const double theory = 2 - 1 / a;
        // Either test is enough. An interval estimated from 30 trials can miss the true value by
        // chance, and can be extremely narrow where the trials hardly vary, so a mean within 0.002
        // of the theory also passes.
        EXPECT_TRUE((low <= theory && theory <= high) || std::fabs(mean - theory) <= 0.002)
            << "a " << a << ": " << mean << " in " << low << ".." << high << ", theory " << theory;
        EXPECT_EQ(f[column("trials")], "30");
    }
}


// Which picture a design gets, and every design no picture shows refused
// before anything runs: one line naming the flag, exit 2, no file written.
TEST(StudyPlot, DesignChoosesThePictureOrIsRefused) {
    using lexidrift::TBottomScale;
    using lexidrift::TIntervalStyle;
    // Holds the chart a command draws, so the tests can inspect series, scale and style as data.
    // The plot file itself then contains just a fixed line of text.
    TRecordingChartFiles files;
    const std::string out = TempPath("plot-kind.csv"), plot = TempPath("plot-kind.svg");
    // Appended to each design below to keep the runs short; what is tested is the choice of
    // picture, not the numbers.
    const std::vector<std::string> small = {"--trials", "2", "--iterations", "20", "--population", "40"};
    enum class TWant { Lines, Heat };
    const struct {
        std::vector<std::string> Args;
        TWant Want;
        // One line per value of the second factor, or a single line without one. The range
        // 0:0.05:0.35 has 8 values and still gives lines; 0:0.05:0.4 has 9 and turns into a heat
        // map. Heat map entries leave this and the next two fields unused.
        int Series;
        // Follows from the first factor: numbers give a linear axis, a log: range a logarithmic
        // one, and names such as recruitment modes give separate points.
        TBottomScale Scale;
        // Goes with the axis: a band joins neighbouring values on a numeric axis, while named
        // values have nothing between them and get separate bars.
        TIntervalStyle Style;
    } drawn[] = {
        {{"--vary", "noise-level=0,0.2,0.1"}, TWant::Lines, 1, TBottomScale::Linear, TIntervalStyle::Band},
        {{"--vary", "population=log:20:80:3"}, TWant::Lines, 1, TBottomScale::Log, TIntervalStyle::Band},
        {{"--vary", "population=20:20:60,80"}, TWant::Lines, 1, TBottomScale::Linear, TIntervalStyle::Band},
        {{"--vary", "recruitment=passive,active"}, TWant::Lines, 1, TBottomScale::Points, TIntervalStyle::Bars},
        {{"--vary", "noise-level=0,0.3", "--vary", "recruitment=passive,active,combination"}, TWant::Lines, 3,
         TBottomScale::Linear, TIntervalStyle::Band},
        {{"--vary", "recruitment=passive,active", "--vary", "noise-level=0:0.05:0.35"}, TWant::Lines, 8,
         TBottomScale::Points, TIntervalStyle::Bars},
        {{"--vary", "recruitment=passive,active", "--vary", "noise-level=0:0.05:0.4"}, TWant::Heat, 0, {}, {}},
        {{"--vary", "noise-level=0,0.3", "--vary", "population=40,50", "--plot-kind", "heatmap"}, TWant::Heat, 0, {},
         {}},
        {{"--vary", "noise-level=0,0.3", "--vary", "population=40,50", "--plot-kind", "lines", "--plot-measure",
          "convergence"},
         TWant::Lines, 2, TBottomScale::Linear, TIntervalStyle::Band},
    };
    for (const auto& c : drawn) {
        std::vector<std::string> args = c.Args;
        args.insert(args.end(), small.begin(), small.end());
        args.insert(args.end(), {"--output", out, "--plot", plot});
        SCOPED_TRACE(args[1] + (args.size() > 3 ? " " + args[3] : ""));
        const TResult r = Invoke(StudyCommand, args);
        ASSERT_EQ(r.Code, 0) << r.Err;
        const TRecordedChart& chart = files.Chart;
        // The count is not reset between these rounds, so the check relies on the recorder
        // starting afresh for each chart. It shows that one command draws its chart once.
        EXPECT_EQ(chart.Writes, 1);
        EXPECT_EQ(ReadFile(plot), "recorded chart\n");
        if (c.Want == TWant::Heat) {
            EXPECT_TRUE(chart.HeatMap.has_value());
            EXPECT_TRUE(chart.Series.empty());
            // A heat map has no series, legend or axis style to compare, so the checks below are
            // for lines alone.
            continue;
        }
        EXPECT_FALSE(chart.HeatMap.has_value());
        EXPECT_EQ(static_cast<int>(chart.Series.size()), c.Series);
        // A legend appears only when there is more than one line to tell apart.
        EXPECT_EQ(chart.Legend, c.Series > 1);
        EXPECT_EQ(chart.Scale, c.Scale);
        EXPECT_EQ(chart.Style, c.Style);
    }

    const struct {
        std::vector<std::string> Args;
        // Text that must occur in the error. Where a limit is broken the message gives the numbers
        // and the factor, such as noise-level with its 9 values against 8 lines, and names the
        // option that would work.
        std::string Line;
    } refused[] = {
        {{"--vary", "population=40,50", "--vary", "recruitment=passive,active", "--vary", "noise-level=0,0.1", "--plot",
          plot},
         "--plot: a plot shows at most 2 factors; this study varies 3 (population, recruitment, noise-level)"},
        {{"--vary", "population=40,50", "--plot", plot, "--plot-kind", "heatmap"},
         "--plot-kind heatmap: a heat map needs 2 factors; this study varies 1 (population)"},
        {{"--vary", "population=40,50", "--vary", "noise-level=0:0.05:0.4", "--plot", plot, "--plot-kind", "lines"},
         "--plot-kind lines: at most 8 lines, one per value of noise-level, which has 9; give --plot-kind heatmap"},
        {{"--vary", "population=40,50", "--plot", plot, "--plot-kind", "bars"},
         "--plot-kind: 'bars' is none of auto, lines, heatmap"},
        {{"--vary", "population=40,50", "--plot", plot, "--plot-measure", "quality"},
         "--plot-measure: 'quality' is neither level nor convergence"},
        {{"--vary", "population=40,50", "--plot-kind", "lines"}, "--plot-kind: needs --plot FILE"},
        {{"--vary", "population=40,50", "--plot-measure", "level"}, "--plot-measure: needs --plot FILE"},
        {{"--vary", "population=40,50", "--plot", TempPath("plot-kind.txt")}, "--plot: '"},
        {{"--vary", "population=40,50", "--plot", "-"}, "--plot: needs a file name ending in .png or .svg, not -"},
        {{"--vary", "population=40,50", "--plot", plot, "--shard", "0/2"},
         "--plot: a shard has no chart; give --plot to merge"},
        {{"--vary", "population=40,50", "--plot", out}, "--output and --plot name the same file"},
    };
    for (const auto& c : refused) {
        // The accepted designs above left both files behind, so they are removed before each case;
        // otherwise the checks for absence would fail for the wrong reason.
        std::filesystem::remove(out);
        std::filesystem::remove(plot);
        // Reset by hand because a refused design draws nothing, and the count would otherwise
        // still show the last accepted chart.
        files.Chart.Writes = 0;
        std::vector<std::string> args = c.Args;
        args.insert(args.end(), small.begin(), small.end());
        args.insert(args.end(), {"--output", out});
        const TResult r = Invoke(StudyCommand, args);
        EXPECT_EQ(r.Code, 2) << c.Line;
        EXPECT_NE(r.Err.find(c.Line), std::string::npos) << r.Err;
        EXPECT_EQ(r.Err.find('\n'), std::string::npos) << r.Err;
        EXPECT_FALSE(std::filesystem::exists(out)) << c.Line;
        EXPECT_FALSE(std::filesystem::exists(plot)) << c.Line;
        EXPECT_EQ(files.Chart.Writes, 0);
    }
}

// The numbers drawn are the cells' own, as the table writes them: read
// back from the CSV column by column, not from the study's records.
TEST(StudyPlot, DrawnNumbersAreTheTablesCells) {
    TRecordingChartFiles files;
    const std::string out = TempPath("plot-cells.csv"), plot = TempPath("plot-cells.svg");
    // The populations are listed out of order on purpose. Lines must sort them along the axis as
    // 100, 200, 400, while the heat map must keep them as 400, 100, 200, so a mix-up of the two
    // orders shows at once.
    const std::vector<std::string> study = {"--vary", "population=400,100,200", "--vary", "recruitment=passive,active",
                                            "--trials", "6", "--iterations", "60", "--seed", "11",
                                            "--convergence", "passage", "--output", out, "--plot", plot};
    struct TRow {
        std::string Population, Recruitment;
        // The whole row keyed by column name, so a measure's columns can be found by building
        // their names.
        std::map<std::string, std::string> Columns;
    };
    // Reads the table from disk again on each call, because every run overwrites it. The checked
    // access to fields makes a row shorter than the header throw instead of shifting values.
    auto readTable = [&] {
        const auto lines = DataLines(ReadFile(out));
        const auto header = Fields(lines.at(0));
        std::vector<TRow> rows;
        for (std::size_t i = 1; i < lines.size(); ++i) {
            const auto f = Fields(lines[i]);
            TRow row;
            for (std::size_t c = 0; c < header.size(); ++c) row.Columns[header[c]] = f.at(c);
            row.Population = row.Columns.at("population");
            row.Recruitment = row.Columns.at("recruitment");
            rows.push_back(row);
        }
        return rows;
    };
    // An empty table cell stands for a value that does not exist, and is matched with NaN on the
    // chart's side.
    auto number = [](const std::string& text) { return text.empty() ? std::nan("") : std::stod(text); };
    // NaN never equals itself, so two missing values need their own test. Other values must be
    // exactly equal, which also requires the table's text to read back to the very number drawn.
    auto same = [](double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; };

    // The measure's name is also the prefix of its columns: "level" leads to level_mean,
    // level_ci_low and level_ci_high.
    for (const std::string measure : {"level", "convergence"}) {
        SCOPED_TRACE(measure);
        std::vector<std::string> args = study;
        args.insert(args.end(), {"--plot-measure", measure});
        const TResult r = Invoke(StudyCommand, args);
        ASSERT_EQ(r.Code, 0) << r.Err;
        const auto rows = readTable();
        ASSERT_EQ(rows.size(), 6u);
        // A reference, not a copy, so after the second command below it shows the heat map and no
        // longer the lines.
        const TRecordedChart& chart = files.Chart;
        ASSERT_EQ(chart.Series.size(), 2u);
        EXPECT_EQ(chart.SeriesTitles.at(0), "recruitment=passive");
        EXPECT_EQ(chart.SeriesTitles.at(1), "recruitment=active");
        const char* recruitments[] = {"passive", "active"};
        for (int series = 0; series < 2; ++series) {
            const auto& points = chart.Series.at(series);
            ASSERT_EQ(points.size(), 3u);
            // Left to right on the axis, whatever order the values were given in.
            EXPECT_EQ(points[0].Label, "100");
            EXPECT_EQ(points[1].Label, "200");
            EXPECT_EQ(points[2].Label, "400");
            for (const TRecordedPoint& p : points) {
                // Each point is matched to its row by population label and recruitment mode, not
                // by position, since the table and the axis order the populations differently.
                const TRow* row = nullptr;
                for (const TRow& candidate : rows)
                    if (candidate.Population == p.Label && candidate.Recruitment == recruitments[series]) row = &candidate;
                ASSERT_NE(row, nullptr) << p.Label;
                EXPECT_TRUE(same(p.Value, number(row->Columns.at(measure + "_mean")))) << p.Label << " " << p.Value;
                EXPECT_TRUE(same(p.Low, number(row->Columns.at(measure + "_ci_low")))) << p.Label;
                EXPECT_TRUE(same(p.High, number(row->Columns.at(measure + "_ci_high")))) << p.Label;
            }
        }

        // The heat map of the same cells: columns the first factor as
        // listed, rows the second, row after row.
        args.insert(args.end(), {"--plot-kind", "heatmap"});
        // The same study and seed run again, with only the picture changed, so the rows read
        // before still describe these cells.
        ASSERT_EQ(Invoke(StudyCommand, args).Code, 0);
        ASSERT_TRUE(chart.HeatMap.has_value());
        const lexidrift::THeatMap& map = *chart.HeatMap;
        EXPECT_EQ(map.Columns, (std::vector<std::string>{"400", "100", "200"}));
        EXPECT_EQ(map.Rows, (std::vector<std::string>{"passive", "active"}));
        ASSERT_EQ(map.Values.size(), 6u);
        for (const TRow& row : rows) {
            std::size_t c = 0, rr = 0;
            while (map.Columns[c] != row.Population) ++c;
            while (map.Rows[rr] != row.Recruitment) ++rr;
            // Values are stored row after row with three populations in each. For population 200
            // and active, c = 2 and rr = 1, so the index is 1 * 3 + 2 = 5, the last of the six.
            EXPECT_TRUE(same(map.Values[rr * 3 + c], number(row.Columns.at(measure + "_mean"))))
                << row.Population << " " << row.Recruitment;
        }
    }
}


// Merged shards draw the chart the whole study draws.
TEST(StudyPlot, MergedShardsDrawTheChartOfOneRun) {
    TRecordingChartFiles files;
    const std::vector<std::string> study{"--vary", "population=60,120", "--vary", "noise-level=0,0.2,0.4",
                                         "--trials", "4", "--iterations", "40", "--seed", "21"};
    std::vector<std::string> args = study;
    args.insert(args.end(), {"--output", TempPath("plot-whole.csv"), "--plot", TempPath("plot-whole.svg"),
                             "--plot-kind", "heatmap", "--plot-measure", "convergence"});
    ASSERT_EQ(Invoke(StudyCommand, args).Code, 0);
    ASSERT_TRUE(files.Chart.HeatMap.has_value());
    // Copied by value because the recorder's chart is cleared and drawn again before the
    // comparison.
    const lexidrift::THeatMap whole = *files.Chart.HeatMap;
    std::vector<std::string> merge;
    for (int k = 0; k < 2; ++k) {
        merge.push_back(TempPath("plot-shard-" + std::to_string(k)));
        args = study;
        // The shards get no plot options, as a shard refuses --plot. The picture is requested from
        // merge instead, with the same kind and measure as in the whole run.
        args.insert(args.end(), {"--shard", std::to_string(k) + "/2", "--output", merge.back()});
        ASSERT_EQ(Invoke(StudyCommand, args).Code, 0);
    }
    // Clears the whole run's chart, so a merge that draws nothing fails the check below instead of
    // being compared with the old picture.
    files.Chart = TRecordedChart();
    merge.insert(merge.end(), {"--output", TempPath("plot-merged.csv"), "--plot", TempPath("plot-merged.svg"),
                               "--plot-kind", "heatmap", "--plot-measure", "convergence"});
    const TResult r = Invoke(MergeCommand, merge);
    ASSERT_EQ(r.Code, 0) << r.Err;
    ASSERT_TRUE(files.Chart.HeatMap.has_value());
    EXPECT_EQ(files.Chart.HeatMap->Columns, whole.Columns);
    EXPECT_EQ(files.Chart.HeatMap->Title, whole.Title);
    ASSERT_EQ(files.Chart.HeatMap->Values.size(), whole.Values.size());
    // Cells without a value are NaN in both charts and would fail a plain comparison, so a pair of
    // NaNs counts as equal. All other values must match exactly, with no tolerance for having been
    // stored in shards.
    for (std::size_t i = 0; i < whole.Values.size(); ++i)
        EXPECT_TRUE(files.Chart.HeatMap->Values[i] == whole.Values[i] ||
                    (std::isnan(whole.Values[i]) && std::isnan(files.Chart.HeatMap->Values[i])))
            << i;
    EXPECT_EQ(ReadFile(TempPath("plot-merged.csv")), ReadFile(TempPath("plot-whole.csv")));
}

}  // namespace
