// lexidrift-cli merge: the shards of a per-trial experiment, run apart
// (--shard K/M), put together into exactly the output of one run.

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "front/SettingsFlags.h"
#include "cli/Commands.h"
#include "cli/SafeOutput.h"
#include "cli/Shards.h"

namespace lexidrift::cli {

// Separates flags from shard paths, then looks at the first shard to choose the route. A study's
// shards go to MergeStudyShards; otherwise the arguments recorded in the first shard are extended
// with this command's outputs and replayed by ExperimentFromShards over the merged trials.
int MergeCommand(const TArgs& args, std::ostream& out, std::ostream& err) {
    const std::vector<TOptionSpec> table{
        {"output", "FILE", "write the CSV (or JSON) to FILE instead of standard output"},
        {"plot", "FILE", "also draw the chart as the statistics graph shows it, into FILE.png or FILE.svg"},
        {"trials-output", "FILE", "also every trial, one row each (as experiment or study writes it)"},
        {"plot-kind", "auto|lines|heatmap", "a study's plot: the picture (as study takes it)"},
        {"plot-measure", "level|convergence", "a study's plot: what it shows (as study takes it)"},
        {"spread", nullptr,
         "an experiment's shards made without --spread: write the table as the experiment does with --spread "
         "given last"},
    };
    // Must name every flag of the table above that takes a value. A flag missing here would have
    // its value taken for a shard path.
    const char* const valued[] = {"--output", "--plot", "--trials-output", "--plot-kind", "--plot-measure"};
    // Shard files are the words that are no options.
    TArgs flags, studyOutputs;
    std::vector<std::string> paths;
    // For example, "a --output o.csv b" gives the flags "--output o.csv" and the paths a and b, so
    // options may stand between the shards.
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i].rfind("--", 0) == 0 || args[i] == "-h") {
            flags.push_back(args[i]);
            const bool takesValue = std::find(std::begin(valued), std::end(valued), args[i]) != std::end(valued);
            // A flag at the very end is passed on without a value, which leaves the complaint to
            // ParseOptions.
            if (takesValue && i + 1 < args.size()) flags.push_back(args[++i]);
        } else {
            paths.push_back(args[i]);
        }
    }
    const TParsedOptions options = ParseOptions(flags, table);
    if (options.Help) {
        PrintUsage(out, "lexidrift-cli merge SHARD... [--output FILE] [--plot FILE.png|FILE.svg] [--trials-output FILE] [--spread]",
                   "Puts the shard files of one experiment (lexidrift-cli experiment --streams per-trial\n"
                   "--shard K/M, for K = 0 to M-1) together: checks that they are one complete set of the\n"
                   "same experiment, sums every point's trials in trial order and writes exactly what the\n"
                   "experiment writes when it runs in one piece.",
                   table);
        return ExitOk;
    }
    if (paths.empty()) throw TUsageError("give the shard files to merge (see --help)");
    // A study's shards: the study command writes what it writes unsharded.
    {
        // The first line only, and no more of it than a study shard's first
        // line has: the path may be a device of endless bytes.
        std::ifstream first(paths.front(), std::ios::binary);
        std::string line(128, '\0');
        if (first) first.read(line.data(), static_cast<std::streamsize>(line.size()));
        // A file shorter than 128 bytes sets the stream's fail state, and gcount then tells how
        // much arrived. A file that did not open gives an empty line.
        line.resize(first ? line.size() : static_cast<std::size_t>(first.gcount()));
        // With no line break in those bytes, find returns npos and the whole piece is kept.
        line = line.substr(0, line.find('\n'));
        // The first path alone decides the route for the whole set.
        if (IsStudyShard(line)) {
            if (options.Has("spread")) throw TUsageError("--spread: a study's table has the spread already");
            for (const char* name : {"output", "trials-output", "plot", "plot-kind", "plot-measure"})
                if (const auto value = options.Value(name)) {
                    studyOutputs.push_back(std::string("--") + name);
                    studyOutputs.push_back(*value);
                }
            // plot-kind and plot-measure are left out here because their values are words, not
            // files.
            std::vector<TNamedPath> outputs, inputs;
            for (const char* name : {"output", "trials-output", "plot"})
                if (const auto value = options.Value(name)) outputs.emplace_back(name, *value);
            for (const auto& path : paths) inputs.emplace_back("shard", path);
            RefuseCoincidingPaths(outputs, inputs);
            return MergeStudyShards(paths, studyOutputs, out, err);
        }
    }
    // Reached only when the first file is no study shard, so the study's plot flags have nothing
    // to act on.
    for (const char* name : {"plot-kind", "plot-measure"})
        if (options.Has(name)) throw TUsageError(std::string("--") + name + ": only a study's plot has it");
    // The shards take part in the check as inputs, so that an output cannot overwrite a file about
    // to be read.
    std::vector<TNamedPath> outputs, inputs;
    for (const char* name : {"output", "plot", "trials-output"})
        if (const auto value = options.Value(name)) outputs.emplace_back(name, *value);
    for (const auto& path : paths) inputs.emplace_back("shard", path);
    RefuseCoincidingPaths(outputs, inputs);

    std::vector<TShardFile> shards;
    shards.reserve(paths.size());
    for (const auto& path : paths) shards.push_back(ReadShard(path));
    // The set is checked before the first shard's arguments and document are used to speak for all
    // of them.
    auto trials = CheckShardSet(shards);

    TArgs experimentArgs = shards.front().Content.Arguments;
    // The shards hold every trial's counts, so the spread can still be
    // made; the header then records the switch as if it had come last.
    if (options.Has("spread")) {
        // The switch is added when the recorded arguments lack it or cannot be interpreted, so a
        // spread already recorded is not repeated.
        const auto meaning = ExperimentArgumentsByMeaning(experimentArgs);
        if (!meaning || !meaning->count("spread")) experimentArgs.push_back("--spread");
    }
    // These paths follow the recorded arguments, so the replayed experiment writes where this
    // merge was told to.
    for (const char* name : {"output", "plot", "trials-output"})
        if (const auto value = options.Value(name)) {
            experimentArgs.push_back(std::string("--") + name);
            experimentArgs.push_back(*value);
        }
    TMergeInput input;
    input.Trials = std::move(trials);
    input.Document = shards.front().Content.Document;
    return ExperimentFromShards(experimentArgs, out, err, input);
}

}  // namespace lexidrift::cli
