#include "front/GenerateSession.h"

#include "common/Random.h"
#include "generator/Generator.h"

namespace lexidrift::front {

TGenerateOutcome Generate(const TGenerateRequest& request) {
    // Read in the order the window reads them, before the first draw.
    const TGeneratorArguments arguments = GeneratorArguments(request.Settings);
    TRandomSource random(request.Seed);
    TSearchSpaceText generated = CreateSearchSpace(arguments, random);
    TGenerateOutcome outcome;
    outcome.Document = std::move(generated.Document);
    outcome.Model = std::move(generated.Model);
    outcome.StartingSeed = request.Seed;
    outcome.FinalSeed = random.State();
    return outcome;
}

}  // namespace lexidrift::front
