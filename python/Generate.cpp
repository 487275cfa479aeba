// lexidrift.generate: a random document with a planted target and its search
// string, the generate session of `lexidrift-cli generate`.

#include "front/GenerateSession.h"
#include "python/Commands.h"
#include "python/Interrupt.h"
#include "python/Keywords.h"
#include "python/Records.h"

namespace lexidrift::python {

std::vector<front::TOptionSpec> GenerateKeywords() {
    auto table = front::GeneratorOptions();
    // The request keeps this count in a field of its own, apart from the settings, so the keyword
    // is added to the table here and picked out by name in Generate.
    table.push_back({"target-kept", "K", "the target keeps exactly K letters of the search string"});
    return table;
}

py::object Generate(py::object seed, py::kwargs kwargs) {
    front::TGenerateRequest request;
    for (const TKeyword& keyword : ReadKeywords("generate", kwargs, GenerateKeywords())) {
        if (keyword.Is("target-kept")) {
            // None counts as not given and leaves TargetKept at its default; a number is read with
            // the bounds 0 to 1000.
            if (!keyword.Value.is_none())
                request.TargetKept = static_cast<std::int32_t>(*CountOf("target_kept", keyword.Value, {0, 1000}));
        } else {
            ApplySetting(keyword, request.Settings);
        }
    }
    request.Seed = SeedOf(seed);
    front::TGenerateOutcome generated;
    {
        // The GIL is free only inside this block. The destructor takes it back, also when the
        // generator throws, and the Python objects below need it held. That is why the outcome is
        // declared outside.
        TEngineCall call;
        generated = front::Generate(request);
    }
    TGenerateRecord r;
    // As bytes, because pybind11 would decode a plain std::string as UTF-8.
    r.Fields["document"] = py::bytes(generated.Document);
    r.Fields["model"] = py::bytes(generated.Model);
    r.Fields["starting_seed"] = generated.StartingSeed;
    r.Fields["final_seed"] = generated.FinalSeed;
    r.Fields["settings"] = SettingsRecord(request.Settings);
    // Positions are hypotheses (from 1), as a run's best_hypothesis.
    const TGroundTruth& truth = generated.Truth;
    r.Fields["target_position"] = truth.Target.Position;
    r.Fields["target_kept"] = truth.Target.Kept;
    r.Fields["target_letters"] = py::bytes(truth.Target.Letters);
    // Parallel lists: the same index in both is the same distractor, and both stay empty when
    // there is none.
    py::list positions, kept;
    for (const TPlantedBlock& d : truth.Distractors) {
        positions.append(d.Position);
        kept.append(d.Kept);
    }
    r.Fields["distractor_positions"] = positions;
    r.Fields["distractor_kept"] = kept;
    return py::cast(std::move(r));
}

}  // namespace lexidrift::python
