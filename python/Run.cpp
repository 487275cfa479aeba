// lexidrift.run: one search, the run session of `lexidrift-cli run`, with the
// trace and the final agents as NumPy arrays; lexidrift.run_many: that run
// for many seeds at once, on threads of its own.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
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
    // Appends one element to each column, so all columns that are always filled stay the same
    // length. TargetCluster grows only on rows that carry a watched count, so it is never longer
    // than the others and stays empty when nothing is watched.
    void Row(const front::TTraceRow& row) override {
        Iteration.push_back(row.Iteration);
        ActiveCount.push_back(row.ActiveCount);
        ActivityPercent.push_back(row.ActivityPercent);
        LargestCluster.push_back(row.LargestCluster);
        ClusterCount.push_back(row.ClusterCount);
        if (row.Watched) TargetCluster.push_back(*row.Watched);
    }
    // Kept as separate vectors rather than rows so that Record() can hand each one to NumPy whole,
    // without copying elements. After that move the columns here must not be read again.
    std::vector<std::int32_t> Iteration, ActiveCount, LargestCluster, ClusterCount, TargetCluster;
    std::vector<double> ActivityPercent;
};

// An absent value becomes None, so a caller can tell "nothing there" from a real 0.
py::object Optional(const std::optional<std::int32_t>& value) {
    return value ? py::object(py::int_(*value)) : py::object(py::none());
}

// Takes the outcome and the trace apart: the vectors are moved into arrays that own them, so both
// arguments are used up. A caller that still needs a field, as Run() does for the end, the
// iterations and the error, must read it before the call.
TRunRecord Record(front::TRunOutcome&& o, TTraceColumns&& t, py::dict settings) {
    TRunRecord r;
    auto& f = r.Fields;
    f["iterations"] = o.Iterations;
    f["end"] = front::RunEndName(o.End);
    f["best_hypothesis"] = Optional(o.BestHypothesis);
    // Start and length come from the same optional selection, so the two fields are either both
    // ints or both None.
    f["selection_start"] = Optional(o.Selection ? std::optional(o.Selection->Start) : std::nullopt);
    f["selection_length"] = Optional(o.Selection ? std::optional(o.Selection->Length) : std::nullopt);
    // Whether there is a match is decided by the best hypothesis, not by the text being empty: an
    // empty match with a hypothesis is b"", without one it is None.
    f["match"] = o.BestHypothesis ? py::object(py::bytes(o.Match)) : py::object(py::none());
    f["largest_cluster"] = o.LargestCluster;
    f["cluster_count"] = o.ClusterCount;
    f["active_count"] = o.ActiveCount;
    f["population"] = o.Population;
    f["starting_seed"] = o.StartingSeed;
    f["final_seed"] = o.FinalSeed;
    f["error"] = o.Error.empty() ? py::object(py::none()) : py::object(py::str(o.Error));
    f["watch_position"] = Optional(o.WatchPosition);
    f["target_found"] = Optional(o.WatchFound);
    py::dict trace;
    trace["iteration"] = ToArray(std::move(t.Iteration));
    trace["active_count"] = ToArray(std::move(t.ActiveCount));
    trace["activity_percent"] = ToArray(std::move(t.ActivityPercent));
    trace["largest_cluster"] = ToArray(std::move(t.LargestCluster));
    trace["cluster_count"] = ToArray(std::move(t.ClusterCount));
    // The key is left out entirely when no position was watched, so readers must test for it
    // instead of expecting an empty array.
    if (o.WatchPosition) trace["target_cluster"] = ToArray(std::move(t.TargetCluster));
    f["trace"] = trace;
    py::dict agents;
    agents["hypothesis"] = ToArray(std::move(o.Agents.Hypothesis));
    agents["next_hypothesis"] = ToArray(std::move(o.Agents.NextHypothesis));
    // The activity flags are stored as bytes; ToBoolArray gives them the bool dtype, which lets
    // Python use the array directly as a mask on the two hypothesis arrays.
    agents["active"] = ToBoolArray(std::move(o.Agents.Active));
    f["agents"] = agents;
    f["settings"] = settings;
    return r;
}

}  // namespace

// The one list of accepted keyword settings for run() and run_many(): RunRequestOf reads the
// kwargs of both against it, so an option added to either group reaches both functions.
std::vector<front::TOptionSpec> RunKeywords() {
    return front::Join({front::NetworkOptions(), front::GeneratorOptions()});
}

// The request of run() and run_many() alike, checked as the command line
// checks its flags; `function` names the caller in the errors.
front::TRunRequest RunRequestOf(const char* function, py::object document, py::object search, py::object seed,
                                py::object limit, py::object watch, const py::kwargs& kwargs) {
    // Filled in steps whose order matters: the settings must be in place before the termination
    // check further down. Anything wrong is thrown from here, before either caller has started an
    // engine call or a thread.
    front::TRunRequest request;
    if (!watch.is_none()) {
        // A position, or "target" for the generated document's target; the
        // session checks the position against the document.
        request.Watch.emplace();
        // For "target" the watch is switched on but Position is left unset; only the int branch
        // below fills it.
        if (py::isinstance<py::str>(watch)) {
            // Compared exactly, so "Target" or a number written as a str, such as "12", is
            // refused.
            if (py::str(watch).cast<std::string>() != "target")
                throw py::value_error("watch_position: a position (an int from 1) or 'target'");
        } else if (py::isinstance<py::bool_>(watch) || !py::isinstance<py::int_>(watch)) {
            // bool is a subclass of int in Python, so it has to be ruled out first: otherwise
            // watch_position=True would pass as position 1.
            throw py::type_error("watch_position: a position (an int from 1) or 'target'");
        } else {
            // Read as a wide integer and range-checked before the narrowing below, so that a large
            // value is reported as it was given and not as a wrapped 32-bit number.
            const auto position = watch.cast<long long>();
            if (position < 1 || position > MaxDocumentLength)
                throw py::value_error("watch_position: " + std::to_string(position) +
                                      " is not a position of a document (from 1)");
            request.Watch->Position = static_cast<std::int32_t>(position);
        }
    }
    for (const TKeyword& keyword : ReadKeywords(function, kwargs, RunKeywords())) ApplySetting(keyword, request.Settings);
    request.Seed = SeedOf(seed);
    // Read before the check below, which needs both halves: the termination mode from the keywords
    // and whether a limit was given.
    request.Limit = CountOf("limit", limit, front::PositiveCount);
    // The session refuses it too, in the command line's words.
    if (request.Settings.TerminationMode == tmRunContinuously && !request.Limit)
        throw py::value_error("termination 'continuous' runs until halted: give limit=K");
    // With no document the request keeps Document empty. With one, the length is checked first and
    // the missing search second, so a call with both mistakes hears about the length.
    if (!document.is_none()) {
        std::string bytes = LatinBytes("document", document);
        if (bytes.size() > static_cast<std::size_t>(MaxDocumentLength))
            throw py::value_error("document: " + std::to_string(bytes.size()) + " characters are more than the " +
                                  std::to_string(MaxDocumentLength) + " a search takes");
        if (search.is_none()) throw py::value_error("search is required with a document");
        request.Document = front::TGivenDocument{std::move(bytes), "text"};
    }
    // A search without a document is passed on from here; only a document without a search is
    // refused in this function.
    if (!search.is_none()) request.Search = LatinBytes("search", search);
    return request;
}

py::object Run(py::object document, py::object search, py::object seed, py::object limit, py::object watch,
               py::kwargs kwargs) {
    // Every argument is read and checked here, while failing costs nothing yet; the engine call
    // begins only further down.
    front::TRunRequest request = RunRequestOf("run", document, search, seed, limit, watch, kwargs);
    // Taken now because the request is moved into the session below and its settings can no longer
    // be read afterwards.
    py::dict settings = SettingsRecord(request.Settings);

    // Outcome and trace are declared outside the inner block because they must outlive the
    // session: the session writes rows through a plain pointer to the trace, and the record is
    // built from both once it is gone.
    std::optional<front::TRunOutcome> outcome;
    TTraceColumns trace;
    TEngineCall call;
    {
        // The session polls this during the search, and it refers to the local engine call; the
        // inner block ends the session, and with it this callback, before Finish().
        request.Interrupt = [&call] { return call.InterruptRaised(); };
        request.Displays.push_back(&trace);
        front::TRunSession session(std::move(request));
        outcome = session.Run();
    }
    // Everything from here on builds Python objects or raises Python errors, so it stays behind
    // the end of the engine call.
    call.Finish();

    // These three are copied out first, since the next statement moves the outcome away and the
    // messages below still need them.
    const bool interrupted = outcome->End == front::TRunEnd::Interrupted;
    const std::int32_t iterations = outcome->Iterations;
    const std::string error = outcome->Error;
    py::object result = py::cast(Record(std::move(*outcome), std::move(trace), settings));
    if (interrupted) {
        // Two kinds of interrupt arrive here. One that was not a KeyboardInterrupt is handed to
        // RaiseHandlerError first; for Ctrl-C the partial record goes along with the interruption,
        // so the work done so far is not lost.
        if (!call.RaisedKeyboardInterrupt()) call.RaiseHandlerError();
        RaiseInterrupted("run halted after " + std::to_string(iterations) + " iterations", result);
    }
    if (!error.empty()) {
        const std::string warning = "the run ended with an error: " + error;
        // A nonzero return means that a warnings filter has turned the warning into an exception,
        // which is then already set and has to be passed on. In the normal case the caller gets
        // both the warning and the record.
        if (PyErr_WarnEx(PyExc_RuntimeWarning, warning.c_str(), 1) != 0) throw py::error_already_set();
    }
    return result;
}

namespace {

// A read-only runs x width array that takes over `values` (row after row).
py::array ToMatrix(std::vector<std::int32_t>&& values, std::size_t runs, std::size_t width) {
    // The vector moves to the heap so that its memory outlives this function; the capsule deletes
    // it when the last array that refers to it is gone.
    auto* owned = new std::vector<std::int32_t>(std::move(values));
    py::capsule owner(owned, [](void* p) { delete static_cast<std::vector<std::int32_t>*>(p); });
    const auto item = static_cast<py::ssize_t>(sizeof(std::int32_t));
    // Strides are in bytes: with width 5 a row is 20 bytes and an item 4, so element (1, 2) lies
    // at byte 28, which is value 7 of the vector.
    py::array array(py::dtype::of<std::int32_t>(), {static_cast<py::ssize_t>(runs), static_cast<py::ssize_t>(width)},
                    {static_cast<py::ssize_t>(width) * item, item}, owned->data(), owner);
    array.attr("flags").attr("writeable") = false;
    return array;
}

// One run of a batch: what its session gave, or why it gave nothing.
struct TBatchRun {
    std::optional<front::TRunOutcome> Outcome;
    TTraceColumns Trace;
    // When this and Outcome are both empty, the run never started because the batch was halted
    // first.
    std::exception_ptr Failure;
};

// Where a trace is shorter than the longest, its rows are this: no count
// can be negative, so padding is never read as one.
constexpr std::int32_t Padding = -1;

// Makes one row per run that has an outcome, in the order of the seeds. Runs that never started
// are dropped, so after an interrupt row i need not belong to the i-th seed given; the seeds
// column tells which it is.
TRunManyRecord BatchRecord(const front::TRunRequest& base, std::vector<TBatchRun>& runs, std::int32_t jobs) {
    std::vector<TBatchRun*> done;
    for (TBatchRun& run : runs)
        if (run.Outcome) done.push_back(&run);
    // The longest trace sets the width of every matrix. Runs of 3 and 5 iterations give width 5:
    // the first starts at 0 and ends in two cells of padding, the second starts at 5, and lengths
    // holds 3 and 5.
    std::size_t width = 0;
    for (const TBatchRun* run : done) width = std::max(width, run->Trace.LargestCluster.size());

    std::vector<std::int32_t> largest(done.size() * width, Padding), active(done.size() * width, Padding);
    const bool watched = base.Watch.has_value();
    // Stays empty when nothing is watched, which saves a third matrix; the copy below and the
    // trace key depend on the same flag.
    std::vector<std::int32_t> targetCluster(watched ? done.size() * width : 0, Padding);
    py::list watchPositions, targetFound;
    std::vector<std::int32_t> lengths, iterations, finalLargest, finalActive, finalClusters, population;
    std::vector<std::uint32_t> seeds, finalSeeds;
    // Lists, not arrays, because these columns can hold None, text or bytes next to numbers.
    py::list ends, best, start, length, match, errors;
    for (std::size_t i = 0; i < done.size(); ++i) {
        const TTraceColumns& t = done[i]->Trace;
        std::copy(t.LargestCluster.begin(), t.LargestCluster.end(), largest.begin() + static_cast<std::ptrdiff_t>(i * width));
        std::copy(t.ActiveCount.begin(), t.ActiveCount.end(), active.begin() + static_cast<std::ptrdiff_t>(i * width));
        if (watched)
            std::copy(t.TargetCluster.begin(), t.TargetCluster.end(),
                      targetCluster.begin() + static_cast<std::ptrdiff_t>(i * width));
        // The real length of the row, which readers need to cut off the padding.
        lengths.push_back(static_cast<std::int32_t>(t.LargestCluster.size()));
        const front::TRunOutcome& o = *done[i]->Outcome;
        iterations.push_back(o.Iterations);
        finalLargest.push_back(o.LargestCluster);
        finalActive.push_back(o.ActiveCount);
        finalClusters.push_back(o.ClusterCount);
        population.push_back(o.Population);
        seeds.push_back(o.StartingSeed);
        finalSeeds.push_back(o.FinalSeed);
        ends.append(front::RunEndName(o.End));
        best.append(Optional(o.BestHypothesis));
        start.append(Optional(o.Selection ? std::optional(o.Selection->Start) : std::nullopt));
        length.append(Optional(o.Selection ? std::optional(o.Selection->Length) : std::nullopt));
        match.append(o.BestHypothesis ? py::object(py::bytes(o.Match)) : py::object(py::none()));
        errors.append(o.Error.empty() ? py::object(py::none()) : py::object(py::str(o.Error)));
        watchPositions.append(Optional(o.WatchPosition));
        targetFound.append(Optional(o.WatchFound));
    }

    TRunManyRecord r;
    auto& f = r.Fields;
    f["runs"] = static_cast<std::int64_t>(done.size());
    f["seeds"] = ToArray(std::move(seeds));
    f["end"] = ends;
    f["iterations"] = ToArray(std::move(iterations));
    f["best_hypothesis"] = best;
    f["selection_start"] = start;
    f["selection_length"] = length;
    f["match"] = match;
    f["largest_cluster"] = ToArray(std::move(finalLargest));
    f["cluster_count"] = ToArray(std::move(finalClusters));
    f["active_count"] = ToArray(std::move(finalActive));
    f["population"] = ToArray(std::move(population));
    f["final_seed"] = ToArray(std::move(finalSeeds));
    f["error"] = errors;
    f["watch_position"] = watchPositions;
    f["target_found"] = targetFound;
    f["lengths"] = ToArray(std::move(lengths));
    py::dict trace;
    trace["largest_cluster"] = ToMatrix(std::move(largest), done.size(), width);
    trace["active_count"] = ToMatrix(std::move(active), done.size(), width);
    if (watched) trace["target_cluster"] = ToMatrix(std::move(targetCluster), done.size(), width);
    f["trace"] = trace;
    // What a rerun needs besides the seeds: every setting as the command
    // line spells it, the limit and the searched text.
    f["settings"] = SettingsRecord(base.Settings);
    f["limit"] = base.Limit ? py::object(py::int_(*base.Limit)) : py::object(py::none());
    f["document"] = base.Document ? py::object(py::bytes(base.Document->Text)) : py::object(py::none());
    f["search"] = base.Search ? py::object(py::bytes(*base.Search)) : py::object(py::none());
    f["jobs"] = jobs;
    return r;
}

}  // namespace

py::object RunMany(py::object document, py::object search, py::object seeds, py::object jobs, py::object limit,
                   py::object watch, py::kwargs kwargs) {
    const front::TRunRequest base = RunRequestOf("run_many", document, search, py::none(), limit, watch, kwargs);
    // str and bytes can be iterated too, but would fall apart into characters: seeds="123" would
    // quietly become the three seeds 1, 2 and 3.
    if (seeds.is_none() || py::isinstance<py::str>(seeds) || py::isinstance<py::bytes>(seeds) ||
        !py::hasattr(seeds, "__iter__"))
        throw py::type_error("seeds: a sequence of seeds (int or str), one run each");
    std::vector<std::uint32_t> seedList;
    // All seeds are converted before any thread starts, so a bad one at the end of the list fails
    // the call without wasting the runs before it.
    for (py::handle seed : seeds) seedList.push_back(SeedOf(seed));
    std::int32_t threads = static_cast<std::int32_t>(CountOf("jobs", jobs, front::NaturalCount).value_or(1));
    // 0: every core; never more threads than runs.
    if (threads == 0) threads = static_cast<std::int32_t>(std::max(1u, std::thread::hardware_concurrency()));
    // Taken before the cap, and this is the number the record shows: jobs=8 with 3 seeds records
    // 8, while 3 threads do the work.
    const std::int32_t usedJobs = threads;
    threads = std::min<std::int32_t>(threads, static_cast<std::int32_t>(std::max<std::size_t>(1, seedList.size())));

    // Sized once and never resized: the sessions hold pointers to the traces inside, and each
    // thread writes only to the element whose index it drew.
    std::vector<TBatchRun> runs(seedList.size());
    std::atomic<std::size_t> next{0};
    std::atomic<bool> halted{false};
    std::mutex pollLock;  // the call's interrupt poll serves one thread at a time
    TEngineCall call;
    {
        auto work = [&] {
            // The atomic counter gives each index to exactly one thread, so long and short runs
            // even out. A halt is noticed before a run starts; a run already going stops through
            // its own poll.
            for (std::size_t i = next++; i < runs.size() && !halted; i = next++) {
                TBatchRun& run = runs[i];
                try {
                    // Each run needs a copy of its own, because the seed, the poll and the display
                    // differ and the session takes the request over.
                    front::TRunRequest request = base;
                    request.Seed = seedList[i];
                    request.Interrupt = [&] {
                        // Looked at before the lock so that, once one thread has seen the halt,
                        // the others stop without waiting for their turn to poll.
                        if (halted) return true;
                        const std::lock_guard lock(pollLock);
                        if (call.InterruptRaised()) halted = true;
                        return halted.load();
                    };
                    request.Displays.push_back(&run.Trace);
                    front::TRunSession session(std::move(request));
                    run.Outcome = session.Run();
                } catch (...) {
                    // A refused request is the same for every seed: the
                    // first stops the others from starting.
                    run.Failure = std::current_exception();
                    halted = true;
                }
            }
        };
        // The calling thread is a worker itself, so the pool holds one thread fewer: 3 threads
        // mean 2 started here. All are joined within the block because they use its locals by
        // reference.
        std::vector<std::thread> pool;
        for (std::int32_t t = 1; t < threads; ++t) pool.emplace_back(work);
        work();
        for (std::thread& thread : pool) thread.join();
    }
    call.Finish();

    // Comes before the interrupt handling: a failure also sets the halt flag, so the other runs
    // look interrupted, and the caller would otherwise be told of an interrupt that never
    // happened.
    for (const TBatchRun& run : runs)
        if (run.Failure) std::rethrow_exception(run.Failure);
    bool interrupted = false;
    std::string firstError;
    for (const TBatchRun& run : runs) {
        // Failures are ruled out by now, so a run without an outcome is one that the halt kept
        // from starting.
        if (!run.Outcome) { interrupted = true; continue; }
        if (run.Outcome->End == front::TRunEnd::Interrupted) interrupted = true;
        if (firstError.empty() && !run.Outcome->Error.empty()) firstError = run.Outcome->Error;
    }
    std::size_t finished = 0;
    // Counts only runs that reached their own end. If 4 of 10 finished, 2 were cut short and 4
    // never began, the message says 4 of 10 while the record has 6 rows.
    for (const TBatchRun& run : runs)
        if (run.Outcome && run.Outcome->End != front::TRunEnd::Interrupted) ++finished;
    py::object result = py::cast(BatchRecord(base, runs, usedJobs));
    if (interrupted) {
        if (!call.RaisedKeyboardInterrupt()) call.RaiseHandlerError();
        RaiseInterrupted("run_many halted after " + std::to_string(finished) + " of " +
                             std::to_string(runs.size()) + " runs",
                         result);
    }
    // One warning stands for the whole batch, with the first error in seed order; the record's
    // error list has the entry of each run.
    if (!firstError.empty()) {
        const std::string warning = "a run ended with an error: " + firstError;
        if (PyErr_WarnEx(PyExc_RuntimeWarning, warning.c_str(), 1) != 0) throw py::error_already_set();
    }
    return result;
}

}  // namespace lexidrift::python
