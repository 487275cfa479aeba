#pragma once
// One search, as the desktop's "Run" performs it, for the command line and
// the Python module alike: a request (settings, a given or generated
// document, search string, seed, limit, an interrupt poll, further
// listeners) in, an outcome (how it ended, iterations, best match, counts,
// seeds, error, final agents) out. Each side only turns its own input into a
// request and the outcome into its own output.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "front/DocumentSource.h"
#include "front/PositionWatch.h"
#include "front/SettingsFlags.h"
#include "run/SearchRun.h"

namespace lexidrift::front {

// How a run ended, named alike on every side.
enum class TRunEnd {
    Converged,      // its stop rule held
    MaxIterations,  // a max-iterations run did all its iterations
    Limit,          // the request's limit of iterations was reached
    Interrupted,    // the interrupt poll said to halt (Ctrl-C)
    Error,          // an error in an iteration ended it
};
// "converged", "max-iterations", "limit", "interrupted", "error".
const char* RunEndName(TRunEnd end);

struct TRunRequest {
    SearchSettings Settings;
    // Searched as given; without it, a document and its search string are
    // generated with the search-space settings.
    std::optional<TGivenDocument> Document;
    // Required with a document; replaces the generated search string.
    std::optional<std::string> Search;
    std::uint32_t Seed = DefaultSeed();
    // Halt after this many iterations; required by a continuous run.
    std::optional<std::int64_t> Limit;
    // Polled after every iteration; true halts the run there.
    std::function<bool()> Interrupt;
    // Further displays of the run, told of every iteration (a trace).
    std::vector<TRunDisplay*> Displays;
    // A position to watch (TPositionWatch): a hypothesis from 1, or with no
    // position the generated document's target. Traces then count the
    // agents holding it, and the outcome says when one first did.
    struct TWatch {
        std::optional<std::int32_t> Position;
    };
    std::optional<TWatch> Watch;
};

struct TFinalAgents {
    std::vector<std::int32_t> Hypothesis;
    std::vector<std::int32_t> NextHypothesis;
    std::vector<std::uint8_t> Active;
};

struct TRunOutcome {
    TRunEnd End = TRunEnd::Error;
    std::int32_t Iterations = 0;
    // The best agent's hypothesis, its selection and the text there; none
    // when no agent was active in the last iteration.
    std::optional<std::int32_t> BestHypothesis;
    std::optional<TSelection> Selection;
    std::string Match;
    std::int32_t LargestCluster = 0;
    std::int32_t ClusterCount = 0;
    std::int32_t ActiveCount = 0;
    std::int32_t Population = 0;
    std::uint32_t StartingSeed = 0;
    std::uint32_t FinalSeed = 0;
    std::string Error;  // "" unless End is Error
    TFinalAgents Agents;
    // With a watch: the position, and the first iteration after which an
    // agent held it (none: no agent ever did).
    std::optional<std::int32_t> WatchPosition;
    std::optional<std::int32_t> WatchFound;
};

// One row of a run's trace: the counts after an iteration.
struct TTraceRow {
    std::int32_t Iteration = 0;
    std::int32_t ActiveCount = 0;
    double ActivityPercent = 0.0;
    std::int32_t LargestCluster = 0;
    std::int32_t ClusterCount = 0;
    // With a watch: the agents holding the watched position.
    std::optional<std::int32_t> Watched;
};

// A display that hands on the trace row of every iteration.
class TTraceListener : public TRunDisplay {
public:
    void IterationDone(const TSDN& network) final;
    virtual void Row(const TTraceRow& row) = 0;
    // Set by the session when the run watches a position; told of each
    // iteration before this listener.
    const TPositionWatch* Watch = nullptr;
};

class TRunSession {
public:
    // Checks the request (TUsageError) and prepares the document: the run's
    // own random source starts at the seed, and a generated document draws
    // from it.
    explicit TRunSession(TRunRequest request);
    ~TRunSession();
    TRunSession(const TRunSession&) = delete;
    TRunSession& operator=(const TRunSession&) = delete;

    // The document and search string the run will search.
    const TDocumentSource& Source() const { return FSource; }
    // The position the run watches, if any (checked against the document).
    std::optional<std::int32_t> WatchPosition() const { return FWatchPosition; }
    const TRunRequest& Request() const { return FRequest; }
    // A display made once the document is known (a trace file whose header
    // names it).
    void AddDisplay(TRunDisplay& display) { FRequest.Displays.push_back(&display); }

    // Performs the run. A population or lattice size that is no integer is
    // refused with a TUsageError naming the setting.
    TRunOutcome Run();

private:
    class THost;
    TRunRequest FRequest;
    // The run's own random source: runs of one process go on side by side.
    TRandomSource FRandom;
    TDocumentSource FSource;
    std::optional<std::int32_t> FWatchPosition;
};

}  // namespace lexidrift::front
