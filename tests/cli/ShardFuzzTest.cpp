// Shards changed at random, a few thousand times from a fixed seed: every
// one is read and merged, or refused with one line naming the file; none
// crashes, reads out of bounds or overflows (this test earns most in the
// sanitized build, where any of those fails it).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "CliTestSupport.h"
#include "cli/Commands.h"
#include "cli/Shards.h"

namespace lexidrift::cli {
namespace {

using clitest::Invoke;
using clitest::ReadFile;

const std::vector<std::string> Interesting = {"0",  "4294967296", "2147483647", "2147483648", "99999999999999999999",
                                              "-1", "",           "+1",         " 7",         "\r",
                                              "\"", "\\",         "\\x",        "#",          "\n# end: complete"};

std::string Mutated(std::string text, std::mt19937& random) {
    const auto below = [&](std::size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    const int changes = 1 + static_cast<int>(below(3));
    for (int i = 0; i < changes && !text.empty(); ++i) {
        const std::size_t at = below(text.size());
        switch (below(6)) {
            case 0: text[at] = static_cast<char>(below(256)); break;
            case 1: text.insert(at, 1, "\0\r\n -+9#\",/x"[below(13)]); break;
            case 2: text.erase(at, 1 + below(20)); break;
            case 3: {  // a line twice
                const auto start = text.rfind('\n', at);
                const auto from = start == std::string::npos ? 0 : start + 1;
                const auto end = text.find('\n', at);
                const std::string line = text.substr(from, end == std::string::npos ? std::string::npos : end - from + 1);
                text.insert(from, line);
                break;
            }
            case 4: {  // a number replaced by one at a bound or past it
                std::size_t end = at;
                while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
                text.replace(at, end - at, Interesting[below(Interesting.size())]);
                break;
            }
            default: text.resize(at); break;
        }
    }
    return text;
}

TEST(ShardFuzz, MutatedShardsAreReadOrRefusedCleanly) {
    const std::string folder = clitest::TempPath("shard-fuzz");
    std::filesystem::create_directories(folder);
    const TArgs experiment = {"experiment", "--streams", "per-trial", "--parameter", "population", "--initial", "40",
                              "--step", "60", "--points", "3", "--trials", "2", "--experiment-max-iterations", "12",
                              "--search-space-size", "120", "--model-size", "4", "--noise-tolerance", "10"};
    std::vector<std::string> paths, texts;
    for (int k = 0; k < 3; ++k) {
        paths.push_back(folder + "/s" + std::to_string(k));
        TArgs args(experiment.begin() + 1, experiment.end());
        args.insert(args.end(), {"--shard", std::to_string(k) + "/3", "--output", paths.back()});
        ASSERT_EQ(Invoke(ExperimentCommand, args).Code, ExitOk);
        texts.push_back(ReadFile(paths.back()));
    }
    std::vector<TShardFile> good;
    for (const auto& p : paths) good.push_back(ReadShard(p));

    std::mt19937 random(24);
    int read = 0, merged = 0;
    const std::string mutant = folder + "/mutant";
    for (int i = 0; i < 3000; ++i) {
        const int k = static_cast<int>(random() % 3);
        std::string text = Mutated(texts[static_cast<std::size_t>(k)], random);
        // Half of them with a checksum that fits, as a shard changed on
        // purpose would have: the fields' own checks must hold without it.
        if (const auto sum = text.rfind("# checksum="); i % 2 == 0 && sum != std::string::npos)
            text = SealShard(text.erase(sum));
        SCOPED_TRACE("mutation " + std::to_string(i) + " of shard " + std::to_string(k));
        std::istringstream in(text);
        std::vector<TShardFile> set = good;
        try {
            set[static_cast<std::size_t>(k)] = ReadShard(in, mutant);
            ++read;
            CheckShardSet(set);
        } catch (const TRunFailure& e) {
            const std::string message = e.what();
            EXPECT_EQ(message.find('\n'), std::string::npos) << message;
            continue;
        } catch (const TUsageError&) {
            continue;
        }
        // A set that passes its checks is merged: the merge ends with its
        // own refusal or an output, never anything else.
        std::ofstream(mutant, std::ios::binary) << text;
        std::vector<std::string> files = paths;
        files[static_cast<std::size_t>(k)] = mutant;
        const auto r = Invoke(MergeCommand, files);
        EXPECT_TRUE(r.Code == ExitOk || r.Code == ExitFailure || r.Code == ExitUsage) << r.Code;
        ++merged;
    }
    // The mutations reach past the first line.
    EXPECT_GT(read, 100);
    std::cout << read << " of 3000 mutated shards read, " << merged << " sets merged\n";
}

}  // namespace
}  // namespace lexidrift::cli
