// lexidrift.run: one search, the run session of `lexidrift-cli run`, with the
// trace and the final agents as NumPy arrays.

#include <cstdint>
#include <optional>
#include <vector>

#include "common/DocumentLimit.h"
#include "front/RunSession.h"
#include "python/Commands.h"
#include "python/Interrupt.h"
#include "python/Keywords.h"
#include "python/Records.h"

namespace lexidrift::python {

namespace {

// The trace, one element per column after every iteration.
class TTraceColumns : public front::TTraceListener {
public:
    void Row(const front::TTraceRow& row) override {
        Iteration.push_back(row.Iteration);
        ActiveCount.push_back(row.ActiveCount);
        ActivityPercent.push_back(row.ActivityPercent);
        LargestCluster.push_back(row.LargestCluster);
        ClusterCount.push_back(row.ClusterCount);
    }
    std::vector<std::int32_t> Iteration, ActiveCount, LargestCluster, ClusterCount;
    std::vector<double> ActivityPercent;
};

py::object Optional(const std::optional<std::int32_t>& value) {
    return value ? py::object(py::int_(*value)) : py::object(py::none());
}

TRunRecord Record(front::TRunOutcome&& o, TTraceColumns&& t) {
    TRunRecord r;
    auto& f = r.Fields;
    f["iterations"] = o.Iterations;
    f["end"] = front::RunEndName(o.End);
    f["best_hypothesis"] = Optional(o.BestHypothesis);
    f["selection_start"] = Optional(o.Selection ? std::optional(o.Selection->Start) : std::nullopt);
    f["selection_length"] = Optional(o.Selection ? std::optional(o.Selection->Length) : std::nullopt);
    f["match"] = o.BestHypothesis ? py::object(py::bytes(o.Match)) : py::object(py::none());
    f["largest_cluster"] = o.LargestCluster;
    f["cluster_count"] = o.ClusterCount;
    f["active_count"] = o.ActiveCount;
    f["population"] = o.Population;
    f["starting_seed"] = o.StartingSeed;
    f["final_seed"] = o.FinalSeed;
    f["error"] = o.Error.empty() ? py::object(py::none()) : py::object(py::str(o.Error));
    py::dict trace;
    trace["iteration"] = ToArray(std::move(t.Iteration));
    trace["active_count"] = ToArray(std::move(t.ActiveCount));
    trace["activity_percent"] = ToArray(std::move(t.ActivityPercent));
    trace["largest_cluster"] = ToArray(std::move(t.LargestCluster));
    trace["cluster_count"] = ToArray(std::move(t.ClusterCount));
    f["trace"] = trace;
    py::dict agents;
    agents["hypothesis"] = ToArray(std::move(o.Agents.Hypothesis));
    agents["next_hypothesis"] = ToArray(std::move(o.Agents.NextHypothesis));
    agents["active"] = ToBoolArray(std::move(o.Agents.Active));
    f["agents"] = agents;
    return r;
}

}  // namespace

std::vector<front::TOptionSpec> RunKeywords() {
    return front::Join({front::NetworkOptions(), front::GeneratorOptions()});
}

py::object Run(py::object document, py::object search, py::object seed, py::object limit, py::kwargs kwargs) {
    front::TRunRequest request;
    for (const TKeyword& keyword : ReadKeywords("run", kwargs, RunKeywords())) ApplySetting(keyword, request.Settings);
    request.Seed = SeedOf(seed);
    request.Limit = CountOf("limit", limit, front::PositiveCount);
    // The session refuses it too, in the command line's words.
    if (request.Settings.TerminationMode == tmRunContinuously && !request.Limit)
        throw py::value_error("termination 'continuous' runs until halted: give limit=K");
    if (!document.is_none()) {
        std::string bytes = LatinBytes("document", document);
        if (bytes.size() > static_cast<std::size_t>(MaxDocumentLength))
            throw py::value_error("document: " + std::to_string(bytes.size()) + " characters are more than the " +
                                  std::to_string(MaxDocumentLength) + " a search takes");
        if (search.is_none()) throw py::value_error("search is required with a document");
        request.Document = front::TGivenDocument{std::move(bytes), "text"};
    }
    if (!search.is_none()) request.Search = LatinBytes("search", search);

    std::optional<front::TRunOutcome> outcome;
    TTraceColumns trace;
    TEngineCall call;
    {
        request.Interrupt = [&call] { return call.InterruptRaised(); };
        request.Displays.push_back(&trace);
        front::TRunSession session(std::move(request));
        outcome = session.Run();
    }
    call.Finish();

    const bool interrupted = outcome->End == front::TRunEnd::Interrupted;
    const std::int32_t iterations = outcome->Iterations;
    const std::string error = outcome->Error;
    py::object result = py::cast(Record(std::move(*outcome), std::move(trace)));
    if (interrupted) {
        if (!call.RaisedKeyboardInterrupt()) call.RaiseHandlerError();
        RaiseInterrupted("run halted after " + std::to_string(iterations) + " iterations", result);
    }
    if (!error.empty()) {
        const std::string warning = "the run ended with an error: " + error;
        if (PyErr_WarnEx(PyExc_RuntimeWarning, warning.c_str(), 1) != 0) throw py::error_already_set();
    }
    return result;
}

}  // namespace lexidrift::python
