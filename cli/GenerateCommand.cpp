// lexidrift-cli generate: a random document with a planted target and its
// search string, exactly as "Generate and copy to main window" makes them.

#include <memory>

#include "cli/Commands.h"
#include "cli/CsvHeader.h"
#include "front/GenerateSession.h"
#include "generator/Generator.h"

namespace lexidrift::cli {


int GenerateCommand(const TArgs& args, std::ostream& out, std::ostream&) {
    const auto table = Join({GeneratorOptions(),
                             {
                                 SeedOption(),
                                 {"document-out", "FILE|-", "write the document to FILE instead of standard output (-)"},
                                 {"model-out", "FILE|-", "write the search string to FILE instead of standard output (-)"},
                                 {"json", nullptr, "print one JSON object: document, model, seed, final_seed"},
                             }});
    const TParsedOptions options = ParseOptions(args, table);
    if (options.Help) {
        PrintUsage(out, "lexidrift-cli generate [generator flags] [--seed N] [--document-out FILE] [--model-out FILE] [--json]",
                   "Generates a document of distractors, filler blocks and a planted target, and its search string.",
                   table);
        return ExitOk;
    }
    TGenerateRequest request;
    ApplySettingsFlags(options, request.Settings);
    request.Seed = StartingSeed(options);
    const auto documentPath = options.Value("document-out");
    const auto modelPath = options.Value("model-out");
    const bool json = options.Has("json");
    std::vector<TNamedPath> files;
    for (const auto& [flag, path] : {std::pair{"document-out", documentPath}, std::pair{"model-out", modelPath}}) {
        if (!path) continue;
        if (*path != "-")
            files.emplace_back(flag, *path);
        else if (json)
            throw TUsageError(std::string("--") + flag + " -: standard output carries the JSON object");
    }
    RefuseCoincidingPaths(files);
    TGenerateOutcome generated;
    try {
        generated = Generate(request);
    } catch (const EGeneratorError& e) {
        throw TRunFailure(e.what());
    }

    // "-", like a left-out flag, is standard output: the text and a line break.
    const auto openOutput = [&](const std::optional<std::string>& path) {
        return path && *path != "-" ? std::make_unique<TOutputFile>(*path, out) : nullptr;
    };
    const auto documentFile = openOutput(documentPath);
    const auto modelFile = openOutput(modelPath);
    if (documentFile) documentFile->Stream() << generated.Document;
    if (modelFile) modelFile->Stream() << generated.Model;
    if (json) {
        out << "{\"document\": " << JsonString(generated.Document) << ", \"model\": " << JsonString(generated.Model)
            << ", \"seed\": " << generated.StartingSeed << ", \"final_seed\": " << generated.FinalSeed << "}\n";
    } else {
        if (!documentFile) out << generated.Document << "\n";
        if (!modelFile) out << generated.Model << "\n";
    }
    TOutputFile::CommitAll({documentFile.get(), modelFile.get()});
    return ExitOk;
}

}  // namespace lexidrift::cli
