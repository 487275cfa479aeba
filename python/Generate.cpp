// lexidrift.generate: a random document with a planted target and its search
// string, as `lexidrift-cli generate` makes them.

#include "common/Random.h"
#include "generator/Generator.h"
#include "python/Commands.h"
#include "python/Interrupt.h"
#include "python/Keywords.h"
#include "python/Records.h"

namespace lexidrift::python {

std::vector<cli::TOptionSpec> GenerateKeywords() { return cli::GeneratorOptions(); }

py::object Generate(py::object seed, py::kwargs kwargs) {
    cli::TParsedOptions options = KeywordOptions("generate", kwargs, GenerateKeywords());
    AddOption(options, {"seed", "N", "starting random state"}, seed);
    SearchSettings settings;
    cli::ApplySettingsFlags(options, settings);
    const std::uint32_t startingSeed = cli::StartingSeed(options);
    // In the order "Generate and copy to main window" reads them.
    const float instantiation = RealSetting(settings.ModelInstantiation);
    const float noiseLevel = RealSetting(settings.NoiseLevel);
    const float noiseFrequency = RealSetting(settings.NoiseFrequency);
    const std::int32_t modelSize = IntSetting(settings.ModelSize);
    const std::int32_t searchSpaceSize = IntSetting(settings.SearchSpaceSize);

    TSearchSpaceText generated;
    std::uint32_t finalSeed;
    {
        TEngineCall call;
        ProcessRandom().SetState(startingSeed);
        generated = CreateSearchSpace(searchSpaceSize, modelSize, instantiation, noiseLevel, noiseFrequency);
        finalSeed = ProcessRandom().State();
    }
    TGenerateRecord r;
    r.Fields["document"] = py::bytes(generated.Document);
    r.Fields["model"] = py::bytes(generated.Model);
    r.Fields["starting_seed"] = startingSeed;
    r.Fields["final_seed"] = finalSeed;
    return py::cast(std::move(r));
}

}  // namespace lexidrift::python
