// lexidrift-cli generate --truth-out and --target-kept: the reported blocks
// are checked against the generated text itself (the kept letters counted
// here, letter by letter), and the usual outputs do not change with the flag.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "CliTestSupport.h"

using namespace clitest;
using lexidrift::cli::GenerateCommand;

namespace {

// Runs the generate command with a truth output, reads back the files it wrote, and compares what
// the truth reports with a recount made from the text. Blocks turns the truth JSON into position
// and kept pairs, and CountKept lines the model up against the document at one of those positions.
// Positions count from 1 throughout, so they are shifted by one before indexing. The remaining
// tests hold the flag to its edges: the usual output is unchanged by it, and a refused command
// prints nothing and leaves no truth file.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct TBlock {
    long Position = 0, Kept = 0;
};

// Every {"position": P, "kept": K, ...} in order: the target first.
// (Read by hand: std::regex draws a false maybe-uninitialized warning from
// GCC 12 in the sanitized build.)
std::vector<TBlock> Blocks(const std::string& json) {
    std::vector<TBlock> blocks;
    // Reads the number at `at` and moves `at` past it. With no digit there it returns -1 and stays
    // put, so a minus sign or a missing number makes the caller drop the block.
    const auto digits = [&](std::size_t& at) {
        const std::size_t start = at;
        while (at < json.size() && json[at] >= '0' && json[at] <= '9') ++at;
        return at > start ? std::stol(json.substr(start, at - start)) : -1L;
    };
    // These pieces must match the JSON byte for byte, spaces included. If the writer's spacing or
    // key order changes, no block is recognised and the size checks in the tests fail.
    const std::string open = "{\"position\": ", kept = ", \"kept\": ", letters = ", \"letters\": \"";
    for (std::size_t at = json.find(open); at != std::string::npos; at = json.find(open, at)) {
        // Stepping past the opening before any check lets each `continue` below resume the search
        // further on, so a malformed block cannot hold the loop in place.
        at += open.size();
        TBlock b;
        b.Position = digits(at);
        if (b.Position < 0 || json.compare(at, kept.size(), kept) != 0) continue;
        at += kept.size();
        b.Kept = digits(at);
        if (b.Kept < 0 || json.compare(at, letters.size(), letters) != 0) continue;
        // The letters run to the next quote, with no unescaping, and the object has to close right
        // behind it.
        const std::size_t close = json.find('"', at + letters.size());
        if (close == std::string::npos || json.compare(close, 2, "\"}") != 0) continue;
        blocks.push_back(b);
    }
    return blocks;
}

// Compares by place: with position 491 and a model of 10, indexes 490 to 499 are read. A letter
// counts as kept whenever it equals the model's, however it came to be there. A block running past
// the document's end makes at() throw.
long CountKept(const std::string& document, const std::string& model, long position) {
    long kept = 0;
    for (std::size_t i = 0; i < model.size(); ++i)
        if (document.at(static_cast<std::size_t>(position - 1) + i) == model[i]) ++kept;
    return kept;
}

}  // namespace

TEST(GenerateTruth, ReportedBlocksKeepTheLettersTheTextShows) {
    struct TCase {
        std::vector<std::string> Args;
        long Distractors;  // the noise frequency's share of the blocks, worked out by hand
        long TargetKept;   // -1: whatever the instantiation gives
    };
    // The share is rounded down: the second row has 40 / 5 = 8 blocks, 0.2 of them is 1.6, so 1
    // distractor. The third and fourth have 1000 / 20 = 50 blocks and so 10. The last sets the
    // frequency to 0, which leaves the target alone.
    const std::vector<TCase> cases = {
        {{"--seed", "0"}, 10, -1},  // 500 / 10 = 50 blocks, 0.2 of them
        {{"--seed", "7", "--search-space-size", "40", "--model-size", "5"}, 1, -1},
        {{"--seed", "3", "--model-size", "20", "--search-space-size", "1000", "--target-kept", "11"}, 10, 11},
        {{"--seed", "3", "--model-size", "20", "--search-space-size", "1000", "--target-kept", "0"}, 10, 0},
        {{"--seed", "5", "--model-size", "8", "--target-kept", "8", "--noise-frequency", "0"}, 0, 8},
    };
    for (const TCase& c : cases) {
        // Args[1] is the seed. Two rows share seed 3, so the kept count is added to tell them
        // apart.
        SCOPED_TRACE(c.Args[1] + (c.TargetKept >= 0 ? " kept " + std::to_string(c.TargetKept) : ""));
        const std::string doc = TempPath("doc.txt"), model = TempPath("model.txt"), truth = TempPath("truth.json");
        std::vector<std::string> args = c.Args;
        args.insert(args.end(), {"--document-out", doc, "--model-out", model, "--truth-out", truth});
        const TResult r = Invoke(GenerateCommand, args);
        ASSERT_EQ(r.Code, 0) << r.Err;
        // The file sizes serve as text lengths below, so a line break at the end of either file
        // would shift the expected positions.
        const std::string d = ReadAll(doc), m = ReadAll(model);
        const std::vector<TBlock> blocks = Blocks(ReadAll(truth));
        // Fatal on purpose: blocks[0] is read next. The 1 is the target.
        ASSERT_EQ(static_cast<long>(blocks.size()), 1 + c.Distractors);
        const long l = static_cast<long>(m.size());
        // The target closes the document; the distractors lead it, block by block.
        EXPECT_EQ(blocks[0].Position, static_cast<long>(d.size()) - l + 1);
        if (c.TargetKept >= 0) {
            EXPECT_EQ(blocks[0].Kept, c.TargetKept);
        }
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            if (i > 0) {
                // Index 0 is the target, so distractor i starts after i - 1 whole blocks: with a
                // model of 10, the first is at 1 and the second at 11.
                EXPECT_EQ(blocks[i].Position, static_cast<long>(i - 1) * l + 1);
            }
            EXPECT_EQ(blocks[i].Kept, CountKept(d, m, blocks[i].Position)) << "block " << i;
        }
    }
}

TEST(GenerateTruth, TheUsualOutputsStayAsTheyWere) {
    for (const std::vector<std::string>& base :
         {std::vector<std::string>{"--seed", "0"}, std::vector<std::string>{"--seed", "9", "--json"}}) {
        auto with = base;
        with.insert(with.end(), {"--truth-out", TempPath("t.json")});
        EXPECT_EQ(Invoke(GenerateCommand, with).Out, Invoke(GenerateCommand, base).Out);
    }
    // Standard output: the document, the search string, then the truth.
    const TResult r = Invoke(GenerateCommand, {"--seed", "0", "--truth-out", "-"});
    const TResult plain = Invoke(GenerateCommand, {"--seed", "0"});
    // Fatal, because the substr on the next line throws if the output is shorter than the plain
    // one.
    ASSERT_EQ(r.Out.substr(0, plain.Out.size()), plain.Out);
    // The 10 distractors of the seed 0 run and the target.
    EXPECT_EQ(Blocks(r.Out.substr(plain.Out.size())).size(), 11u);
}

TEST(GenerateTruth, KeptCountsOutsideTheModelAreRefused) {
    const std::string truth = TempPath("refused.json");
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--model-size", "10", "--target-kept", "11"}, "--target-kept: 11 letters kept of a model of 10"},
        {{"--target-kept", "-1"}, "--target-kept"},
        {{"--target-kept", "x"}, "--target-kept"},
        {{"--json", "--truth-out", "-"}, "--truth-out -"},
    };
    for (const auto& [args, message] : cases) {
        auto a = args;
        // The last case already sends the truth to standard output, where it would mix with the
        // JSON object. The others get a real path, so that the check for a leftover file means
        // something.
        if (a[0] != "--json") a.insert(a.end(), {"--truth-out", truth});
        const TResult r = Invoke(GenerateCommand, a);
        EXPECT_EQ(r.Code, 2) << a[1];
        EXPECT_NE(r.Err.find(message), std::string::npos) << r.Err;
        EXPECT_TRUE(r.Out.empty());
        EXPECT_FALSE(std::filesystem::exists(truth));
    }
}
