#include "studies/Study.h"

#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>

#include "common/Random.h"
#include "engine/SDNLib.h"
#include "engine/TextLib.h"
#include "experiments/TrialStreams.h"
#include "front/AsideThread.h"
#include "front/PositionWatch.h"
#include "settings/SettingTable.h"

namespace lexidrift {

namespace {

struct TCellPlan {
    std::vector<TCellSetting> Settings;
    SearchSettings Resolved;
    std::optional<std::int32_t> TargetKept;
    bool Weak = false;                // the measure: active count, or the largest cluster
    std::int32_t Tolerance = 2;       // the band's percent of the population
};

// The trial's level and convergence, on its cell's measure.
void MeasureOn(const TStudyRequest& request, const TCellPlan& plan, std::int32_t population, TStudyTrial& trial) {
    TConvergenceRule rule = request.Rule;
    rule.TolerancePercent = plan.Tolerance;
    trial.Measure = MeasureTrial(plan.Weak ? trial.Active : trial.Largest, population, rule);
}

std::vector<TCellPlan> PlanCells(const TStudyRequest& request) {
    std::vector<TCellPlan> cells;
    const std::int64_t n = request.Design.CellCount();
    cells.reserve(static_cast<std::size_t>(n));
    for (std::int64_t c = 0; c < n; ++c) {
        TCellPlan plan;
        plan.Settings = request.Design.Cell(c);
        plan.Resolved = CellSettings(request.Base, plan.Settings, plan.TargetKept);
        if (!plan.TargetKept) plan.TargetKept = request.TargetKept;
        plan.Weak = plan.Resolved.WeakHalting;
        plan.Tolerance = IntSetting(plan.Resolved.NoiseTolerance);
        cells.push_back(std::move(plan));
    }
    return cells;
}

// One cell made ready to run trials: its network, document and model. A
// worker keeps the cell it is on and builds the next when its trials come.
class TCellRunner {
public:
    TCellRunner(const TStudyRequest& request, const std::vector<TCellPlan>& cells) : Request(request), Cells(cells) {}

    // Builds cell `c` (when it is not the current one) and fills what the
    // cell's record says about it.
    void Prepare(std::int32_t c, TStudyCell* record = nullptr) {
        if (c == Current && !record) return;
        const TCellPlan& plan = Cells[static_cast<std::size_t>(c)];
        Network.reset();
        Truth.reset();
        Target = 0;
        if (Request.Document) {
            Search = std::make_unique<TTextSearch>(*Request.Document);
            Model = std::make_unique<TTextModel>(Request.Search.value_or(std::string()));
            Target = Request.WatchPosition.value_or(0);
        } else {
            const TGeneratorArguments arguments = GeneratorArguments(plan.Resolved);
            Random.SetState(SearchSpaceSeed(Request.Seed, c));
            TSearchSpaceText generated = plan.TargetKept ? CreateSearchSpaceKeeping(arguments, *plan.TargetKept, Random)
                                                         : CreateSearchSpace(arguments, Random);
            Truth = GroundTruthOf(generated, arguments);
            Target = Request.WatchPosition.value_or(Truth->Target.Position);
            Search = std::make_unique<TTextSearch>(std::move(generated.Document));
            Model = std::make_unique<TTextModel>(generated.Model);
        }
        Network = CreateNetwork(plan.Resolved, Random);
        Network->SetSearchSpace(Search.get());
        Network->SetModel(Model.get());
        Current = c;
        if (record) {
            record->Settings = plan.Settings;
            record->Population = Network->Population();
            record->Truth = Truth;
            record->SearchSpaceSeed = Request.Document ? 0 : SearchSpaceSeed(Request.Seed, c);
        }
    }

    // One trial from its own seed: Reset, then exactly M iterations, both
    // measures read after each (reading draws nothing).
    TStudyTrial Run(std::int32_t c, std::int32_t t) {
        Prepare(c);
        TStudyTrial trial;
        trial.Cell = c;
        trial.Trial = t;
        trial.Seed = TrialSeed(Request.Seed, c, t);
        const std::int32_t m = Request.Iterations;
        trial.Largest.reserve(static_cast<std::size_t>(m));
        trial.Active.reserve(static_cast<std::size_t>(m));
        Random.SetState(trial.Seed);
        TSDN& network = *Network;
        network.Reset();
        const std::int32_t population = network.Population();
        // Watched as a run's --watch-position watches it: until found, or
        // every iteration when the curves are kept.
        front::TPositionWatch watch(Target);
        const bool everyIteration = Request.KeepCurves && Target != 0;
        if (everyIteration) trial.Watched.reserve(static_cast<std::size_t>(m));
        do {
            network.Iterate();
            trial.Largest.push_back(network.LargestClusterSize());
            trial.Active.push_back(network.ActiveCount());
            if (everyIteration || (Target != 0 && !trial.TargetFound)) {
                watch.Observe(network);
                trial.TargetFound = watch.Found();
                if (everyIteration) trial.Watched.push_back(watch.Count());
            }
        } while (network.Iteration < m);
        trial.EndSeed = Random.State();
        trial.Done = true;
        MeasureOn(Request, Cells[static_cast<std::size_t>(c)], population, trial);
        return trial;
    }

private:
    const TStudyRequest& Request;
    const std::vector<TCellPlan>& Cells;
    // A source of its own: studies from several threads do not share draws.
    TRandomSource Random;
    std::int32_t Current = -1;
    std::unique_ptr<TTextSearch> Search;
    std::unique_ptr<TTextModel> Model;
    std::unique_ptr<TSDN> Network;
    std::optional<TGroundTruth> Truth;
    std::int32_t Target = 0;
};

// ---- worker processes -------------------------------------------------------

// What the workers share with the command: the next trial to take and a
// request to stop, in memory mapped before the fork.
struct TShared {
    std::atomic<std::int64_t> Next{0};
    std::atomic<int> Stop{0};
};

enum : char { RecordStart = 'S', RecordDone = 'D', RecordFailed = 'F' };

bool WriteAll(int fd, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool ReadAll(int fd, void* data, std::size_t size) {
    char* p = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = ::read(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

template <class T>
void Put(std::string& out, const T& value) {
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

[[noreturn]] void WorkerMain(int fd, TShared& shared, const std::vector<std::int64_t>& tasks, std::int32_t trials,
                             TCellRunner& runner) {
    // Ctrl-C reaches the whole process group; the command decides what it
    // means. A command that is gone shows up as a broken pipe, which ends
    // the worker (Python ignores SIGPIPE, so it is restored here).
    ::signal(SIGINT, SIG_IGN);
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGHUP, SIG_IGN);
    ::signal(SIGPIPE, SIG_DFL);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    for (;;) {
        if (shared.Stop.load()) break;
        const std::int64_t k = shared.Next.fetch_add(1);
        if (k >= static_cast<std::int64_t>(tasks.size())) break;
        const std::int64_t global = tasks[static_cast<std::size_t>(k)];
        std::string record(1, RecordStart);
        Put(record, global);
        if (!WriteAll(fd, record.data(), record.size())) break;
        record.assign(1, RecordDone);
        Put(record, global);
        try {
            const TStudyTrial trial = runner.Run(static_cast<std::int32_t>(global / trials),
                                                 static_cast<std::int32_t>(global % trials));
            Put(record, trial.EndSeed);
            Put(record, trial.TargetFound.value_or(0));
            const auto m = static_cast<std::int32_t>(trial.Largest.size());
            Put(record, m);
            record.append(reinterpret_cast<const char*>(trial.Largest.data()), sizeof(std::int32_t) * trial.Largest.size());
            record.append(reinterpret_cast<const char*>(trial.Active.data()), sizeof(std::int32_t) * trial.Active.size());
            Put(record, static_cast<std::int32_t>(trial.Watched.size()));
            record.append(reinterpret_cast<const char*>(trial.Watched.data()), sizeof(std::int32_t) * trial.Watched.size());
        } catch (const std::exception& e) {
            record.assign(1, RecordFailed);
            Put(record, global);
            const std::string what = e.what();
            Put(record, static_cast<std::int32_t>(what.size()));
            record += what;
        }
        if (!WriteAll(fd, record.data(), record.size())) break;
    }
    ::_exit(0);
}

struct TWorkerProcess {
    pid_t Pid = -1;
    int Fd = -1;
    std::optional<std::int64_t> Current;
    bool Stopped = false;    // by kill -STOP or a debugger, as last seen
    bool Abandoned = false;  // killed by the study itself: its pipe is read to its end, no error
};

std::string DescribeStatus(int status) {
    if (WIFSIGNALED(status)) return std::string("killed by signal ") + std::to_string(WTERMSIG(status));
    if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
    return "ended";
}

}  // namespace

void CheckStudy(const TStudyRequest& request) {
    if (request.Trials < 1 || request.Trials > StudyMaxTrials)
        throw EDesignError("--trials: a study runs 1 to " + std::to_string(StudyMaxTrials) + " trials a cell");
    if (request.Iterations < 1 || request.Iterations > StudyMaxIterations)
        throw EDesignError("--iterations: a study runs 1 to " + std::to_string(StudyMaxIterations) +
                           " iterations a trial");
    if (!(request.Rule.TailShare > 0 && request.Rule.TailShare <= 1))
        throw EDesignError("--tail: the tail is a share of the iterations above 0 and at most 1");
    if (!(request.Rule.Share > 0 && request.Rule.Share <= 1))
        throw EDesignError("--passage-share: a share above 0 and at most 1");
    if (request.ShardCount < 1 || request.ShardIndex < 0 || request.ShardIndex >= request.ShardCount)
        throw EDesignError("--shard: K/M with K from 0 to M-1");
    request.Design.Check(request.Base, request.Limits);
    // A given document is the same in every cell: a factor over what the
    // generator would make gives cells that differ by their seeds alone.
    if (request.Document)
        for (const TFactor& f : request.Design.Factors()) {
            const TSettingFlag* flag = FindSettingFlag(f.Name);
            if (f.Name == TargetKeptFactor || (flag && flag->Group == TFlagGroup::Generator))
                throw EDesignError("--vary " + f.Name +
                                   ": a given document (--document or --text) is not generated, so every cell "
                                   "would search the same text");
        }
    // The lattice's shape and radius are read by lattice cells only: over a
    // fully connected network alone such a factor changes nothing but seeds.
    {
        bool lattice = false;
        std::optional<std::int32_t> unused;
        for (std::int64_t c = 0; c < request.Design.CellCount() && !lattice; ++c)
            lattice = CellSettings(request.Base, request.Design.Cell(c), unused).NetworkKind == nkLattice;
        if (!lattice)
            for (const TFactor& f : request.Design.Factors())
                if (f.Name == "radius" || f.Name == "lattice-width" || f.Name == "lattice-height")
                    throw EDesignError("--vary " + f.Name +
                                       ": no cell is a lattice (--network lattice), so every cell would run the same "
                                       "network");
    }
    if (request.Document && request.WatchTarget)
        throw EDesignError("--watch-position target: a given document has no generated target; give a position");
    if (request.Document && request.WatchPosition &&
        *request.WatchPosition > static_cast<std::int64_t>(request.Document->size()))
        throw EDesignError("--watch-position: " + std::to_string(*request.WatchPosition) +
                           " is not a position of the document (1 to " + std::to_string(request.Document->size()) +
                           ")");
    // Kept counts within the model, and a lattice population for the whole
    // study when none is varied: the same checks as the design's.
    std::optional<std::int32_t> kept;
    const std::int64_t cells = request.Design.CellCount();
    for (std::int64_t c = 0; c < cells; ++c) {
        const auto cell = request.Design.Cell(c);
        const SearchSettings s = CellSettings(request.Base, cell, kept);
        if (!kept) kept = request.TargetKept;
        if (kept && !request.Document) {
            const auto l = TryParseInt(s.ModelSize);
            if (l && (*kept < 0 || *kept > *l))
                throw EDesignError("--target-kept: " + std::to_string(*kept) + " letters kept of a model of " + std::to_string(*l) +
                                   " (0 to the model size)");
        }
    }
}

void SummariseCells(TStudyResult& result, std::int32_t trialsPerCell) {
    std::vector<std::vector<double>> levels(result.Cells.size()), times(result.Cells.size());
    std::vector<std::int32_t> censored(result.Cells.size(), 0);
    for (TStudyCell& cell : result.Cells) cell.Finished = 0;
    for (const TStudyTrial& t : result.Trials) {
        if (!t.Done) continue;
        const auto c = static_cast<std::size_t>(t.Cell);
        TStudyCell& cell = result.Cells[c];
        ++cell.Finished;
        levels[c].push_back(cell.Population > 0 ? t.Measure.Level / cell.Population : 0.0);
        if (t.Measure.Convergence) times[c].push_back(*t.Measure.Convergence);
        else ++censored[c];
    }
    (void)trialsPerCell;
    for (std::size_t c = 0; c < result.Cells.size(); ++c) {
        result.Cells[c].Level = Summarise(levels[c]);
        result.Cells[c].Convergence = Summarise(times[c], censored[c]);
    }
}

TStudyResult PlanStudyCells(const TStudyRequest& request) {
    CheckStudy(request);
    const std::vector<TCellPlan> plans = PlanCells(request);
    TStudyResult result;
    result.Cells.resize(plans.size());
    TCellRunner runner(request, plans);
    for (std::size_t c = 0; c < plans.size(); ++c) runner.Prepare(static_cast<std::int32_t>(c), &result.Cells[c]);
    return result;
}

TStudyResult RunStudy(const TStudyRequest& request, TStudyProgress& progress) {
    CheckStudy(request);
    const std::vector<TCellPlan> plans = PlanCells(request);
    TStudyResult result;
    result.Cells.resize(plans.size());
    TCellRunner runner(request, plans);
    // Every cell's record, also for cells none of whose trials run here, so
    // that a shard names each cell as the whole study does.
    for (std::size_t c = 0; c < plans.size(); ++c) runner.Prepare(static_cast<std::int32_t>(c), &result.Cells[c]);

    std::vector<std::int64_t> tasks;
    const std::int64_t total = static_cast<std::int64_t>(plans.size()) * request.Trials;
    for (std::int64_t g = 0; g < total; ++g)
        if (g % request.ShardCount == request.ShardIndex) tasks.push_back(g);
    std::map<std::int64_t, TStudyTrial> done;
    const auto total_here = static_cast<std::int64_t>(tasks.size());
    progress.Progress(0, total_here);

    // Stored, and told after: a trial done in this process at once, the
    // workers' after each round of reading their records.
    const auto keep = [&](TStudyTrial&& trial) {
        if (!request.KeepCurves) {
            // Swapped out, not cleared: a cleared vector keeps its storage,
            // and a long study would hold every trial's curves (8 bytes an
            // iteration) until its end.
            std::vector<std::int32_t>().swap(trial.Largest);
            std::vector<std::int32_t>().swap(trial.Active);
            std::vector<std::int32_t>().swap(trial.Watched);
        }
        const std::int64_t g = static_cast<std::int64_t>(trial.Cell) * request.Trials + trial.Trial;
        done.emplace(g, std::move(trial));
    };
    std::size_t told = 0;

    if (request.Workers <= 1 || tasks.size() <= 1) {
        for (const std::int64_t g : tasks) {
            if (progress.StopRequested()) {
                result.Stopped = true;
                break;
            }
            try {
                keep(runner.Run(static_cast<std::int32_t>(g / request.Trials),
                                static_cast<std::int32_t>(g % request.Trials)));
                told = done.size();
                progress.Progress(static_cast<std::int64_t>(told), total_here);
            } catch (const std::exception& e) {
                result.Error = std::string("trial ") + std::to_string(g % request.Trials) + " of cell " +
                               std::to_string(g / request.Trials) + ": " + e.what();
                break;
            }
        }
    } else {
        void* memory = ::mmap(nullptr, sizeof(TShared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) throw std::runtime_error(std::string("cannot share memory: ") + std::strerror(errno));
        TShared* shared = new (memory) TShared;
        std::vector<TWorkerProcess> workers;
        const std::int32_t count = static_cast<std::int32_t>(
            std::min<std::int64_t>(request.Workers, static_cast<std::int64_t>(tasks.size())));
        for (std::int32_t w = 0; w < count; ++w) {
            int fds[2];
            if (::pipe(fds) != 0) break;
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::close(fds[0]);
                for (const TWorkerProcess& other : workers) ::close(other.Fd);
                WorkerMain(fds[1], *shared, tasks, request.Trials, runner);
            }
            ::close(fds[1]);
            if (pid < 0) {
                ::close(fds[0]);
                break;
            }
            workers.push_back({pid, fds[0], std::nullopt});
        }
        if (workers.empty()) throw std::runtime_error("cannot start a worker process");
        std::size_t open = workers.size();
        // Reads what the ready workers sent, one record each, waiting at
        // most `timeoutMs`, or until `wake` is readable.
        const auto readRound = [&](int timeoutMs, int wake) {
            std::vector<pollfd> fds;
            std::vector<std::size_t> which;
            for (std::size_t i = 0; i < workers.size(); ++i)
                if (workers[i].Fd >= 0) {
                    fds.push_back({workers[i].Fd, POLLIN, 0});
                    which.push_back(i);
                }
            const std::size_t pipes = fds.size();
            if (wake >= 0) fds.push_back({wake, POLLIN, 0});
            if (fds.empty()) return;
            const int ready = ::poll(fds.data(), fds.size(), timeoutMs);
            if (ready <= 0) return;
            for (std::size_t k = 0; k < pipes; ++k) {
                if (!(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                TWorkerProcess& worker = workers[which[k]];
                char kind = 0;
                std::int64_t global = 0;
                bool whole = ReadAll(worker.Fd, &kind, 1) && ReadAll(worker.Fd, &global, sizeof global);
                if (whole && kind == RecordStart) {
                    worker.Current = global;
                    continue;
                }
                if (whole && kind == RecordDone) {
                    TStudyTrial trial;
                    trial.Cell = static_cast<std::int32_t>(global / request.Trials);
                    trial.Trial = static_cast<std::int32_t>(global % request.Trials);
                    trial.Seed = TrialSeed(request.Seed, trial.Cell, trial.Trial);
                    std::int32_t found = 0, m = 0;
                    whole = ReadAll(worker.Fd, &trial.EndSeed, sizeof trial.EndSeed) &&
                            ReadAll(worker.Fd, &found, sizeof found) && ReadAll(worker.Fd, &m, sizeof m) &&
                            m >= 0;
                    if (whole) {
                        trial.Largest.resize(static_cast<std::size_t>(m));
                        trial.Active.resize(static_cast<std::size_t>(m));
                        whole = ReadAll(worker.Fd, trial.Largest.data(), sizeof(std::int32_t) * trial.Largest.size()) &&
                                ReadAll(worker.Fd, trial.Active.data(), sizeof(std::int32_t) * trial.Active.size());
                    }
                    std::int32_t watched = 0;
                    if (whole) whole = ReadAll(worker.Fd, &watched, sizeof watched) && watched >= 0 && watched <= m;
                    if (whole) {
                        trial.Watched.resize(static_cast<std::size_t>(watched));
                        whole = ReadAll(worker.Fd, trial.Watched.data(), sizeof(std::int32_t) * trial.Watched.size());
                    }
                    if (whole) {
                        if (found != 0) trial.TargetFound = found;
                        trial.Done = true;
                        const auto c = static_cast<std::size_t>(trial.Cell);
                        MeasureOn(request, plans[c], result.Cells[c].Population, trial);
                        worker.Current.reset();
                        keep(std::move(trial));
                        continue;
                    }
                } else if (whole && kind == RecordFailed) {
                    std::int32_t size = 0;
                    std::string what;
                    if (ReadAll(worker.Fd, &size, sizeof size) && size >= 0) {
                        what.resize(static_cast<std::size_t>(size));
                        ReadAll(worker.Fd, what.data(), what.size());
                    }
                    if (result.Error.empty())
                        result.Error = "trial " + std::to_string(global % request.Trials) + " of cell " +
                                       std::to_string(global / request.Trials) + ": " + what;
                    shared->Stop.store(1);
                    worker.Current.reset();
                    continue;
                }
                // End of the worker's pipe: it is done, or it died.
                ::close(worker.Fd);
                worker.Fd = -1;
                --open;
                int status = 0;
                while (::waitpid(worker.Pid, &status, 0) < 0 && errno == EINTR) {}
                const bool clean = WIFEXITED(status) && WEXITSTATUS(status) == 0;
                if (!worker.Abandoned && (!clean || worker.Current) && result.Error.empty()) {
                    result.Error = "worker process " + std::to_string(worker.Pid) + " " + DescribeStatus(status);
                    if (worker.Current)
                        result.Error += " on trial " + std::to_string(*worker.Current % request.Trials) + " of cell " +
                                        std::to_string(*worker.Current / request.Trials);
                    shared->Stop.store(1);
                }
            }
        };
        // The workers take their trials themselves; while a report takes
        // long, their records are read from another thread, so that no
        // worker waits on a full pipe.
        front::TAsideThread aside([&](int wake) { readRound(100, wake); });
        struct TOffer {
            TStudyProgress& Sink;
            ~TOffer() { Sink.OfferAside(nullptr); }
        } offer{progress};
        progress.OfferAside(&aside);
        const auto stopAsked = [&] {
            if (!shared->Stop.load() && progress.StopRequested()) {
                shared->Stop.store(1);
                result.Stopped = true;
            }
        };
        // A stopped worker never answers by itself: the user hears which
        // one, and a study that ends (a halt, an error) does not wait for it.
        const auto lookForStopped = [&] {
            for (std::size_t i = 0; i < workers.size(); ++i) {
                TWorkerProcess& w = workers[i];
                if (w.Fd < 0 || w.Abandoned) continue;
                // Stops and continuations only: an exit stays for the pipe's end.
                siginfo_t info{};
                if (::waitid(P_PID, static_cast<id_t>(w.Pid), &info, WSTOPPED | WCONTINUED | WNOHANG) != 0 ||
                    info.si_pid == 0)
                    continue;
                const std::string name = "worker " + std::to_string(i + 1) + " (process " + std::to_string(w.Pid) + ")";
                const std::string where = w.Current ? " on trial " + std::to_string(*w.Current % request.Trials) +
                                                          " of cell " + std::to_string(*w.Current / request.Trials)
                                                    : " between trials";
                if (info.si_code == CLD_STOPPED && !w.Stopped) {
                    w.Stopped = true;
                    const char* signal = strsignal(info.si_status);
                    std::cerr << "lexidrift: " << name << " is stopped"
                              << (signal ? std::string(" (") + signal + ")" : std::string()) << where
                              << " and does not answer: kill -CONT " << w.Pid
                              << " lets it go on; Ctrl-C ends the study without it" << std::endl;
                } else if (info.si_code == CLD_CONTINUED && w.Stopped) {
                    w.Stopped = false;
                    std::cerr << "lexidrift: " << name << " goes on" << where << std::endl;
                }
            }
            if (!shared->Stop.load()) return;
            bool waiting = false, stopped = false;
            for (const TWorkerProcess& w : workers) {
                if (w.Fd < 0 || w.Abandoned) continue;
                (w.Stopped ? stopped : waiting) = true;
            }
            if (waiting || !stopped) return;
            // Killed, their pipes still give what they wrote before they
            // stopped, up to their end; the trials they held stay unfinished.
            for (TWorkerProcess& w : workers)
                if (w.Fd >= 0 && !w.Abandoned) {
                    ::kill(w.Pid, SIGKILL);
                    w.Abandoned = true;
                }
        };
        while (open > 0) {
            stopAsked();
            readRound(100, -1);
            lookForStopped();
            // Told at once, and a stop asked in the report stops the
            // workers taking more: each takes its next trial as soon as it
            // has sent one. What came in beside a report is told after it.
            while (told != done.size()) {
                told = done.size();
                progress.Progress(static_cast<std::int64_t>(told), total_here);
                aside.Rethrow();
                stopAsked();
            }
        }
        shared->~TShared();
        ::munmap(memory, sizeof(TShared));
    }

    for (auto& [g, trial] : done) result.Trials.push_back(std::move(trial));
    if (!result.Error.empty()) result.Stopped = false;
    SummariseCells(result, request.Trials);
    return result;
}

}  // namespace lexidrift
