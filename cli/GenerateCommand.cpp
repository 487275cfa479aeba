// lexidrift-cli generate: a random document with a planted target and its
// search string, exactly as "Generate and copy to main window" makes them.

#include <memory>

#include "cli/Commands.h"
#include "cli/CsvHeader.h"
#include "front/GenerateSession.h"
#include "generator/Generator.h"

namespace lexidrift::cli {

namespace {

// Positions are hypotheses (from 1), so that a run's best hypothesis can be
// compared with them as they stand.
void WriteTruth(std::ostream& out, const TGroundTruth& truth) {
    // The target and the distractors share this one shape. Only the letters need JSON quoting.
    const auto block = [&](const TPlantedBlock& b) {
        out << "{\"position\": " << b.Position << ", \"kept\": " << b.Kept << ", \"letters\": " << JsonString(b.Letters)
            << "}";
    };
    out << "{\"model_size\": " << truth.Letters << ", \"target\": ";
    block(truth.Target);
    out << ", \"distractors\": [";
    for (std::size_t i = 0; i < truth.Distractors.size(); ++i) {
        // The separator goes before each entry but the first, so no distractors give an empty
        // list, "[]".
        if (i) out << ", ";
        block(truth.Distractors[i]);
    }
    out << "]}\n";
}

}  // namespace

int GenerateCommand(const TArgs& args, std::ostream& out, std::ostream&) {
    // One table serves both parsing and the usage text, so a flag added here appears in both.
    const auto table = Join({GeneratorOptions(),
                             {
                                 SeedOption(),
                                 {"document-out", "FILE|-", "write the document to FILE instead of standard output (-)"},
                                 {"model-out", "FILE|-", "write the search string to FILE instead of standard output (-)"},
                                 {"json", nullptr, "print one JSON object: document, model, seed, final_seed"},
                                 {"target-kept", "K", "the target keeps exactly K letters of the search string"},
                                 {"truth-out", "FILE|-",
                                  "write where the target and each distractor are and what each keeps (one JSON object) to FILE"},
                             }});
    const TParsedOptions options = ParseOptions(args, table);
    if (options.Help) {
        PrintUsage(out, "lexidrift-cli generate [generator flags] [--seed N] [--document-out FILE] [--model-out FILE] [--json] [--target-kept K] [--truth-out FILE]",
                   "Generates a document of distractors, filler blocks and a planted target, and its search string.",
                   table);
        return ExitOk;
    }
    TGenerateRequest request;
    ApplySettingsFlags(options, request.Settings);
    request.Seed = StartingSeed(options);
    // Without the flag the request keeps its own initial TargetKept. The range 0 to 1000 handed to
    // ReadCount fits easily into 32 bits.
    if (const auto kept = options.Value("target-kept"))
        request.TargetKept = static_cast<std::int32_t>(ReadCount("target-kept", *kept, {0, 1000}));
    const auto documentPath = options.Value("document-out");
    const auto modelPath = options.Value("model-out");
    const auto truthPath = options.Value("truth-out");
    const bool json = options.Has("json");
    std::vector<TNamedPath> files;
    // Only real file names are collected for the clash check. "-" is left out, so --document-out -
    // and --model-out - may share standard output, but with --json either one is refused, since
    // extra text would break the single object.
    for (const auto& [flag, path] : {std::pair{"document-out", documentPath}, std::pair{"model-out", modelPath},
                                            std::pair{"truth-out", truthPath}}) {
        if (!path) continue;
        if (*path != "-")
            files.emplace_back(flag, *path);
        else if (json)
            throw TUsageError(std::string("--") + flag + " -: standard output carries the JSON object");
    }
    // Runs before generation and before an output is opened, so two flags naming one file cost no
    // work.
    RefuseCoincidingPaths(files);
    TGenerateOutcome generated;
    // Only the generator's own error becomes a run failure; other exceptions pass through
    // unchanged.
    try {
        generated = Generate(request);
    } catch (const EGeneratorError& e) {
        throw TRunFailure(e.what());
    }

    // "-", like a left-out flag, is standard output: the text and a line break.
    const auto openOutput = [&](const std::optional<std::string>& path) {
        // A null result stands for standard output in all the tests below, whether the flag was
        // left out or given as "-".
        return path && *path != "-" ? std::make_unique<TOutputFile>(*path, out) : nullptr;
    };
    // The outputs are opened only after generation has succeeded, so a failed run gets no further
    // than the checks above.
    const auto documentFile = openOutput(documentPath);
    const auto modelFile = openOutput(modelPath);
    const auto truthFile = openOutput(truthPath);
    if (documentFile) documentFile->Stream() << generated.Document;
    if (modelFile) modelFile->Stream() << generated.Model;
    if (truthFile) WriteTruth(truthFile->Stream(), generated.Truth);
    // The object carries the document and model even when they also went to files. The truth is
    // not part of it, so with --json it is written only to a file.
    if (json) {
        out << "{\"document\": " << JsonString(generated.Document) << ", \"model\": " << JsonString(generated.Model)
            << ", \"seed\": " << generated.StartingSeed << ", \"final_seed\": " << generated.FinalSeed << "}\n";
    } else {
        if (!documentFile) out << generated.Document << "\n";
        if (!modelFile) out << generated.Model << "\n";
        // Unlike the document and the model, the truth is not printed by default: truthPath must
        // be set, and with no file open that means "-".
        if (truthPath && !truthFile) WriteTruth(out, generated.Truth);
    }
    // Comes after all writing, so an exception on the way leaves every file uncommitted. Entries
    // are null for outputs that went to standard output.
    TOutputFile::CommitAll({documentFile.get(), modelFile.get(), truthFile.get()});
    return ExitOk;
}

}  // namespace lexidrift::cli
