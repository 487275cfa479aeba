/*
 * Runs one search without a window and gathers its result into a TRunOutcome. The constructor
 * seeds the generator, resolves the document and checks the watched position; Run then connects a
 * host to a TSearchRun, starts it, and reads the end, the best match and the agents from the
 * network. Both steps share FRandom, so the search goes on from the state in which resolving the
 * document left it. Usage errors are thrown, while an error during the search is returned in the
 * outcome.
 */
#include "front/RunSession.h"

namespace lexidrift::front {

const char* RunEndName(TRunEnd end) {
    switch (end) {
        case TRunEnd::Converged: return "converged";
        case TRunEnd::MaxIterations: return "max-iterations";
        case TRunEnd::Limit: return "limit";
        case TRunEnd::Interrupted: return "interrupted";
        case TRunEnd::Error: return "error";
    }
    return "error";
}

void TTraceListener::IterationDone(const TSDN& network) {
    // Without a watch the last field is empty, not 0, which would mean that no agent holds the
    // position.
    Row(TTraceRow{network.Iteration, network.ActiveCount(), network.ActivityPercent(), network.LargestClusterSize(),
                  network.ClusterCount(), Watch ? std::optional(Watch->Count()) : std::nullopt});
}

// The window's side of a run without a window: the document and search
// string, the event step that polls for an interrupt and the limit, the
// errors and the selected match.
class TRunSession::THost : public TRunInput, public TRunEvents, public TRunErrors, public TRunResult {
public:
    THost(const TRunRequest& request, const TDocumentSource& source) : Request(request), Source(source) {}

    std::string SearchString() const override { return Source.SearchString; }
    std::string MemoText() const override { return Source.Document; }
    void WarnAtEdit(TSettingEdit edit, const std::string& message) override {
        // Kept as text only; Run throws it as a usage error once the start has returned.
        Warning = std::string(SettingEditName(edit)) + ": " + message;
    }
    void ProcessEvents() override {
        if (Request.Interrupt && Request.Interrupt()) {
            // An interrupt and the limit both end as a halt; this flag is what lets Run tell them
            // apart.
            Interrupted = true;
            Run->RequestHalt();
        }
        // The network may not exist yet at this step. With a limit of 100 the halt is asked for
        // once iteration 100 is reached.
        if (Request.Limit && Run->Network() && Run->Network()->Iteration >= *Request.Limit) Run->RequestHalt();
    }
    void ShowApplicationError(const std::string& detail) override { Error = detail; }
    void SelectInMemo(std::int32_t start, std::int32_t length) override { Selection = TSelection{start, length}; }

    const TRunRequest& Request;
    const TDocumentSource& Source;
    TSearchRun* Run = nullptr;
    std::optional<TSelection> Selection;
    std::string Warning;
    std::string Error;
    bool Interrupted = false;
};

TRunSession::TRunSession(TRunRequest request) : FRequest(std::move(request)) {
    if (FRequest.Settings.TerminationMode == tmRunContinuously && !FRequest.Limit)
        throw TUsageError("--termination continuous runs until halted: give --limit K");
    // Must come before the document is resolved, which is given the same generator; otherwise the
    // seed would not determine the whole run.
    FRandom.SetState(FRequest.Seed);
    FSource = ResolveDocument(FRequest.Document, FRequest.Search, FRequest.Settings, FRandom);
    if (FRequest.Watch) {
        if (!FRequest.Watch->Position && !FSource.TargetPosition)
            throw TUsageError("--watch-position target: a given document has no generated target; give a position");
        // A position given by the user goes before the generated target. The final 0 is not
        // reached, since the check above refuses a watch with neither.
        const std::int32_t position = FRequest.Watch->Position.value_or(FSource.TargetPosition.value_or(0));
        const auto length = static_cast<std::int64_t>(FSource.Document.size());
        // Positions count from 1, so a document of 500 accepts 1 to 500.
        if (position < 1 || position > length)
            throw TUsageError("--watch-position: " + std::to_string(position) +
                              " is not a position of the document (1 to " + std::to_string(length) + ")");
        FWatchPosition = position;
    }
}

TRunSession::~TRunSession() = default;

TRunOutcome TRunSession::Run() {
    const SearchSettings& settings = FRequest.Settings;
    THost host(FRequest, FSource);
    TSearchRun run(settings, host, FRandom);
    // Needed before the start, because ProcessEvents calls the run through this pointer.
    host.Run = &run;
    // The watch counts first, so that a trace's row of an iteration has it.
    std::optional<TPositionWatch> watch;
    if (FWatchPosition) run.AddDisplay(watch.emplace(*FWatchPosition));
    for (TRunDisplay* display : FRequest.Displays) {
        // Cleared when nothing is watched, so that a listener used before does not keep an old
        // watch.
        if (auto* trace = dynamic_cast<TTraceListener*>(display)) trace->Watch = watch ? &*watch : nullptr;
        run.AddDisplay(*display);
    }
    run.AddEvents(host);
    run.AddErrors(host);
    run.AddResult(host);
    run.StartSearchClick();
    // Comes before the network is read, so a refused setting ends here and not in the use of a
    // network.
    if (!host.Warning.empty()) throw TUsageError(host.Warning);
    const TSDN& network = *run.Network();

    TRunOutcome o;
    switch (run.LastEnd()) {
        case TSearchRun::TEnd::Error: o.End = TRunEnd::Error; break;
        // If the interrupt came in the same step as the limit, the interrupt is reported.
        case TSearchRun::TEnd::Halted: o.End = host.Interrupted ? TRunEnd::Interrupted : TRunEnd::Limit; break;
        default:
            o.End = settings.TerminationMode == tmGoToMaxIterations ? TRunEnd::MaxIterations : TRunEnd::Converged;
    }
    o.Iterations = network.Iteration;
    // Without a best agent the hypothesis, the selection and the match keep their defaults.
    if (const auto* best = static_cast<const TTextAgent*>(network.BestAgent())) {
        o.BestHypothesis = best->Hypothesis;
        o.Selection = host.Selection;
        // Start is an offset from 0 here, unlike the watched position.
        if (host.Selection)
            o.Match = FSource.Document.substr(static_cast<std::size_t>(host.Selection->Start),
                                              static_cast<std::size_t>(host.Selection->Length));
    }
    o.LargestCluster = network.LargestClusterSize();
    o.ClusterCount = network.ClusterCount();
    o.ActiveCount = network.ActiveCount();
    o.Population = network.Population();
    o.StartingSeed = FRequest.Seed;
    o.FinalSeed = FRandom.State();
    o.Error = host.Error;
    if (watch) {
        o.WatchPosition = watch->Position();
        o.WatchFound = watch->Found();
    }
    // The agents are copied out because the run is local to this method. The three lists share one
    // index per agent.
    const auto n = static_cast<std::size_t>(network.Population());
    o.Agents.Hypothesis.resize(n);
    o.Agents.NextHypothesis.resize(n);
    o.Agents.Active.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto& agent = static_cast<const TTextAgent&>(network.AgentAt(static_cast<std::int32_t>(i)));
        o.Agents.Hypothesis[i] = agent.Hypothesis;
        o.Agents.NextHypothesis[i] = agent.NextHypothesis;
        o.Agents.Active[i] = agent.Active ? 1 : 0;
    }
    return o;
}

}  // namespace lexidrift::front
