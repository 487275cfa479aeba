// lexidrift.generate: a random document with a planted target and its search
// string, the generate session of `lexidrift-cli generate`.

#include "front/GenerateSession.h"
#include "python/Commands.h"
#include "python/Interrupt.h"
#include "python/Keywords.h"
#include "python/Records.h"

namespace lexidrift::python {

std::vector<front::TOptionSpec> GenerateKeywords() { return front::GeneratorOptions(); }

py::object Generate(py::object seed, py::kwargs kwargs) {
    front::TGenerateRequest request;
    for (const TKeyword& keyword : ReadKeywords("generate", kwargs, GenerateKeywords()))
        ApplySetting(keyword, request.Settings);
    request.Seed = SeedOf(seed);
    front::TGenerateOutcome generated;
    {
        TEngineCall call;
        generated = front::Generate(request);
    }
    TGenerateRecord r;
    r.Fields["document"] = py::bytes(generated.Document);
    r.Fields["model"] = py::bytes(generated.Model);
    r.Fields["starting_seed"] = generated.StartingSeed;
    r.Fields["final_seed"] = generated.FinalSeed;
    return py::cast(std::move(r));
}

}  // namespace lexidrift::python
