// lexidrift-cli generate: a random document with a planted target and its
// search string, exactly as "Generate and copy to main window" makes them.

#include <fstream>

#include "cli/CliOptions.h"
#include "cli/Commands.h"
#include "cli/CsvHeader.h"
#include "common/Random.h"
#include "generator/Generator.h"

namespace lexidrift::cli {

namespace {
void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << bytes;
    file.flush();
    if (!file) throw TRunFailure("cannot write '" + path + "'");
}
}  // namespace

int GenerateCommand(const TArgs& args, std::ostream& out, std::ostream&) {
    const auto table = Join({GeneratorOptions(),
                             {
                                 {"seed", "N", "starting random state, decimal or 0x hex (default: the desktop's state)"},
                                 {"document-out", "FILE", "write the document to FILE instead of standard output"},
                                 {"model-out", "FILE", "write the search string to FILE instead of standard output"},
                                 {"json", nullptr, "print one JSON object: document, model, seed, final_seed"},
                             }});
    const TParsedOptions options = ParseOptions(args, table);
    if (options.Help) {
        PrintUsage(out, "lexidrift-cli generate [generator flags] [--seed N] [--document-out FILE] [--model-out FILE] [--json]",
                   "Generates a document of distractors, filler blocks and a planted target, and its search string.",
                   table);
        return ExitOk;
    }
    SearchSettings settings;
    ApplySettingsFlags(options, settings);
    const std::uint32_t seed = StartingSeed(options);
    ProcessRandom().SetState(seed);
    const TGeneratorArguments arguments = GeneratorArguments(settings);
    TSearchSpaceText generated;
    try {
        generated = CreateSearchSpace(arguments);
    } catch (const EGeneratorError& e) {
        throw TRunFailure(e.what());
    }
    const std::uint32_t finalSeed = ProcessRandom().State();

    if (const auto path = options.Value("document-out")) WriteFile(*path, generated.Document);
    if (const auto path = options.Value("model-out")) WriteFile(*path, generated.Model);
    if (options.Has("json")) {
        out << "{\"document\": " << JsonString(generated.Document) << ", \"model\": " << JsonString(generated.Model)
            << ", \"seed\": " << seed << ", \"final_seed\": " << finalSeed << "}\n";
    } else {
        if (!options.Has("document-out")) out << generated.Document << "\n";
        if (!options.Has("model-out")) out << generated.Model << "\n";
    }
    return ExitOk;
}

}  // namespace lexidrift::cli
