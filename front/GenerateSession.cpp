#include "front/GenerateSession.h"

#include <string>

#include "common/Random.h"
#include "front/OptionParser.h"
#include "generator/Generator.h"

namespace lexidrift::front {

TGenerateOutcome Generate(const TGenerateRequest& request) {
    // Read in the order the window reads them, before the first draw.
    const TGeneratorArguments arguments = GeneratorArguments(request.Settings);
    if (request.TargetKept && (*request.TargetKept < 0 || *request.TargetKept > arguments.ModelSize))
        throw TUsageError("--target-kept: " + std::to_string(*request.TargetKept) + " letters kept of a model of " +
                              std::to_string(arguments.ModelSize) + " (0 to the model size)");
    TRandomSource random(request.Seed);
    TSearchSpaceText generated = request.TargetKept ? CreateSearchSpaceKeeping(arguments, *request.TargetKept, random)
                                                    : CreateSearchSpace(arguments, random);
    TGenerateOutcome outcome;
    // Read before the texts move: the truth is taken from the document itself.
    outcome.Truth = GroundTruthOf(generated, arguments);
    outcome.Document = std::move(generated.Document);
    outcome.Model = std::move(generated.Model);
    outcome.StartingSeed = request.Seed;
    outcome.FinalSeed = random.State();
    return outcome;
}

}  // namespace lexidrift::front
