#pragma once
// Worker processes for the trials of a per-trial experiment.
//
// Each worker is a child of the command, forked before any file is opened.
// It runs the whole experiment itself (its own network, its own process-wide
// generator, the same preparation of every point), but computes only the
// trials that it is handed, over a socket of its own, and sends each trial's
// counts back. The command hands out the trials in their global order, so a
// worker meets its trials point by point, as its own run of the experiment
// reaches them. Workers never write a file; Ctrl-C and SIGTERM are left to
// the command, which stops handing out trials, so every worker stops after
// its current trial.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "experiments/TrialStreams.h"

namespace lexidrift::front {

// Runs the experiment from start to end with `streams` and silent sinks, and
// says how it ended (empty when it completed).
using TWorkerFlow = std::function<std::string(TTrialStreams& streams)>;

// A trial as a worker computed it: its counts, or the error that ended it.
struct TTrialOutcome {
    std::int32_t Point = 0;
    std::int32_t Trial = 0;
    bool Failed = false;
    std::string Error;
    TTrialCurve Curve;
};

// A worker that ended without answering for its trial: killed, crashed or
// out of memory. The message names the worker, its process and the trial.
class EWorkerDied : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TWorkerPool {
public:
    // Forks `workers` processes, each running `flow` with streams that take
    // their trials from the pool.
    TWorkerPool(std::int32_t workers, std::uint32_t start, const TWorkerFlow& flow);
    // Closes every worker's socket and waits for it; after Abandon, kills
    // the workers first, as their trials are no longer wanted.
    ~TWorkerPool();
    TWorkerPool(const TWorkerPool&) = delete;
    TWorkerPool& operator=(const TWorkerPool&) = delete;

    std::int32_t Size() const { return static_cast<std::int32_t>(Workers.size()); }
    std::int32_t Busy() const;
    // Hands the trial to a worker without one; false when all are busy.
    bool Dispatch(std::int32_t point, std::int32_t trial);
    // Waits up to `timeoutMs` (also returns early on a signal, or when
    // `wake` becomes readable) and collects the finished trials. Raises
    // EWorkerDied for a worker that ended during a trial.
    std::vector<TTrialOutcome> Collect(int timeoutMs, int wake = -1);
    // The workers' results are of no further use: the destructor kills them.
    void Abandon() { Abandoned = true; }
    // Busy workers that were stopped (kill -STOP, a debugger) or went on
    // since the last look, each named with its process and trial.
    std::vector<std::string> LookForStopped();
    // Every busy worker is stopped: none of them will answer by itself.
    bool BusyAllStopped() const;

private:
    struct TWorker {
        pid_t Pid = -1;
        int Socket = -1;
        std::optional<std::pair<std::int32_t, std::int32_t>> Current;  // point, trial
        bool Stopped = false;
    };
    [[noreturn]] void Died(TWorker& worker, std::size_t index);
    void Release();

    std::vector<TWorker> Workers;
    bool Abandoned = false;
};

// The processors this process may run on (its affinity mask), at least 1.
std::int32_t CoreCount();

}  // namespace lexidrift::front
