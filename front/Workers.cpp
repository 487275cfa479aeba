/*
 * Runs trials in forked worker processes, each joined to the command by its own socket pair.
 * Dispatch sends a point and trial to a free worker; there TWorkerStreams runs it from inside the
 * experiment's own flow and answers with a header and its payload, which Collect reads. A worker
 * holds at most one trial at a time, marked by Current from Dispatch until its answer is complete.
 * Since a worker's flow only moves forward through the points, trials must be dispatched in
 * increasing order of point. Closing a socket tells its worker to finish; a broken stream ends in
 * Died, which throws.
 */
#include "front/Workers.h"

#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <exception>

#include "common/Random.h"

namespace lexidrift::front {

namespace {

// Sent as raw bytes: both ends come from one fork of the same program, so layout and byte order
// agree.
struct TTaskMessage {
    std::int32_t Point;
    std::int32_t Trial;
};

// Fixed-size start of an answer, from which the reader learns how much follows. With Failed 0 the
// payload is Length plus CompanionLength 32-bit integers; otherwise it is Length bytes of text.
struct TResultHeader {
    std::int32_t Point;
    std::int32_t Trial;
    std::uint32_t EndSeed;
    std::int32_t Failed;
    std::int32_t Length;  // counts, or bytes of the error's text
    std::int32_t CompanionLength;  // the companion counts after the counts
};

// Loops because send may accept only part of the data. MSG_NOSIGNAL turns a closed peer into a
// false result, where SIGPIPE would by default end the process.
bool SendAll(int socket, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::send(socket, bytes, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// False at the end of the stream or on an error, also after a partial read.
bool ReceiveAll(int socket, void* data, std::size_t size) {
    auto* bytes = static_cast<char*>(data);
    while (size > 0) {
        // MSG_WAITALL can still return early, for instance after a signal, so the loop asks for
        // the rest.
        const ssize_t n = ::recv(socket, bytes, size, MSG_WAITALL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

std::string DescribeStatus(int status) {
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        const char* name = strsignal(sig);
        return "killed by signal " + std::to_string(sig) + (name ? std::string(" (") + name + ")" : std::string());
    }
    if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
    return "ended";
}

// The streams of a worker: its trials come from the socket, one at a time,
// in increasing global order; every other point of its run of the experiment
// passes with an average of zeros that nobody reads.
class TWorkerStreams : public TPerTrialStreams {
public:
    TWorkerStreams(int socket, std::uint32_t start) : TPerTrialStreams(start), Socket(socket) {}

    // Called by the experiment's flow once it reaches a point. It serves trials of this point
    // until one for a later point arrives, then returns so that the flow can move on. With Pending
    // at point 3 and a call for point 2, the loop breaks at once, and the task waits in Pending
    // for the call at point 3.
    TDataArray AverageTrials(TSDN& network, const SearchSettings& settings, TProgressSink&, std::int32_t point,
                             std::int32_t, std::int32_t m) override {
        for (;;) {
            if (!Pending) {
                TTaskMessage task{};
                // The end of the stream leaves the flow by exception, as there is no later point
                // worth walking to.
                if (!ReceiveAll(Socket, &task, sizeof task)) throw EExperimentStopped();  // no more trials
                Pending = task;
            }
            if (Pending->Point > point) break;
            const TTaskMessage task = *Pending;
            Pending.reset();
            // The flow cannot go back to an earlier point, so the task is answered with an error;
            // left unanswered, it would keep the worker marked busy.
            if (task.Point < point) {
                Reply(task, "a trial of a point that this worker had passed");
                continue;
            }
            try {
                const TTrialCurve curve = RunSeededTrial(network, settings.WeakHalting, StartingSeed(), task.Point,
                                                         task.Trial, m);
                Reply(task, curve);
            } catch (const std::exception& e) {
                // A failing trial costs only its own answer; the worker stays ready for the next
                // one.
                Reply(task, e.what());
            }
        }
        // A negative or zero m gives an empty array instead of a huge size after the cast.
        return TDataArray(static_cast<std::size_t>(m > 0 ? m : 0), 0.0L);
    }

    // After the run of the experiment: every trial still asked for gets the
    // reason why it cannot be run, until the command closes the socket.
    void Drain(const std::string& reason) {
        // A task already read but not yet run comes first, since the socket will not deliver it
        // again.
        if (Pending) Reply(*Pending, reason);
        for (TTaskMessage task{}; ReceiveAll(Socket, &task, sizeof task);) Reply(task, reason);
    }

private:
    void Reply(const TTaskMessage& task, const TTrialCurve& curve) {
        const TResultHeader header{task.Point, task.Trial, curve.EndSeed, 0,
                                   static_cast<std::int32_t>(curve.Counts.size()),
                                   static_cast<std::int32_t>(curve.Companion.size())};
        // Counts first, then companions, in the order Collect reads them: 100 of each make 200
        // integers, or 800 bytes.
        std::vector<std::int32_t> payload(curve.Counts);
        payload.insert(payload.end(), curve.Companion.begin(), curve.Companion.end());
        Send(header, payload.data(), payload.size() * sizeof(std::int32_t));
    }
    void Reply(const TTaskMessage& task, const std::string& error) {
        // The generator as the failed trial left it.
        const TResultHeader header{task.Point, task.Trial, ProcessRandom().State(), 1,
                                   static_cast<std::int32_t>(error.size()), 0};
        Send(header, error.data(), error.size());
    }
    // One write for the whole answer: a worker stopped (kill -STOP) while it
    // answers leaves no half message that the command would wait on
    // forever; it fits the socket's buffer unless the trial is very long.
    void Send(const TResultHeader& header, const void* payload, std::size_t size) {
        const auto* head = reinterpret_cast<const char*>(&header);
        const auto* body = static_cast<const char*>(payload);
        std::vector<char> message(head, head + sizeof header);
        message.insert(message.end(), body, body + size);
        if (!SendAll(Socket, message.data(), message.size())) _exit(1);  // the command is gone
    }

    int Socket;
    std::optional<TTaskMessage> Pending;
};

// Runs in the child and leaves only through _exit. The parent's process id is passed in because it
// has to be taken before the fork.
[[noreturn]] void WorkerMain(int socket, pid_t parent, std::uint32_t start, const TWorkerFlow& flow) {
    // The command decides when to stop; a worker dies with it.
    std::signal(SIGINT, SIG_IGN);
    std::signal(SIGTERM, SIG_IGN);
    std::signal(SIGHUP, SIG_IGN);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have died before prctl took effect, and then no death signal would come; a
    // changed parent id reveals that.
    if (::getppid() != parent) _exit(1);
    int code = 0;
    try {
        TWorkerStreams streams(socket, start);
        std::string end;
        try {
            end = flow(streams);
        } catch (const std::exception& e) {
            // An exception that ends the flow becomes the reason given for the trials still to
            // come.
            end = e.what();
        }
        streams.Drain(end.empty() ? "the experiment ended before this trial" : end);
    } catch (...) {
        code = 1;
    }
    // No destructors, no flushing of the command's buffers: they are the command's.
    _exit(code);
}

}  // namespace

// Starts the workers one by one; the flow runs only in the children, while the command returns
// from here with one socket per worker.
TWorkerPool::TWorkerPool(std::int32_t workers, std::uint32_t start, const TWorkerFlow& flow) {
    const pid_t parent = ::getpid();
    // Workers already started are not left behind when a later one cannot start.
    auto fail = [&](int error) {
        // Built before Release, which empties Workers and with it the number of the worker that
        // failed. Release is called by hand because a constructor that throws does not run its own
        // destructor.
        const std::string message = "cannot start worker " + std::to_string(Workers.size() + 1) + " of " +
                                    std::to_string(workers) + ": " + std::strerror(error);
        Abandoned = true;
        Release();
        throw std::runtime_error(message);
    };
    for (std::int32_t i = 0; i < workers; ++i) {
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) fail(errno);
        const pid_t pid = ::fork();
        if (pid < 0) {
            // Saved first, as the close calls may overwrite errno.
            const int error = errno;
            ::close(pair[0]);
            ::close(pair[1]);
            fail(error);
        }
        if (pid == 0) {
            // The other workers' sockets stay with the command, so that each
            // worker sees the end of its own stream when the command closes it.
            for (const TWorker& w : Workers) ::close(w.Socket);
            ::close(pair[0]);
            WorkerMain(pair[1], parent, start, flow);
        }
        ::close(pair[1]);
        // The command has given up the worker's end by now, so later children do not inherit it,
        // and a worker's death shows as the end of its stream.
        Workers.push_back({pid, pair[0], std::nullopt});
    }
}

TWorkerPool::~TWorkerPool() { Release(); }

// Closes all sockets before waiting for any process, so idle workers can finish side by side.
// Workers is emptied at the end, which makes a second call harmless.
void TWorkerPool::Release() {
    for (TWorker& w : Workers) {
        // SIGKILL also ends a stopped process, which would otherwise not notice its closed socket
        // and hold up the wait below.
        if (w.Pid > 0 && Abandoned) ::kill(w.Pid, SIGKILL);
        if (w.Socket >= 0) ::close(w.Socket);
    }
    for (TWorker& w : Workers) {
        if (w.Pid <= 0) continue;
        int status = 0;
        while (::waitpid(w.Pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    Workers.clear();
}

std::int32_t TWorkerPool::Busy() const {
    std::int32_t busy = 0;
    for (const TWorker& w : Workers) busy += w.Current ? 1 : 0;
    return busy;
}

// Hands the trial to the first free worker. False means that all are busy and the caller has to
// collect an answer first.
bool TWorkerPool::Dispatch(std::int32_t point, std::int32_t trial) {
    for (std::size_t i = 0; i < Workers.size(); ++i) {
        TWorker& w = Workers[i];
        if (w.Current || w.Pid <= 0) continue;
        const TTaskMessage task{point, trial};
        // Set before sending, so that Died can name the trial if the send fails.
        w.Current = std::make_pair(point, trial);
        if (!SendAll(w.Socket, &task, sizeof task)) Died(w, i);
        return true;
    }
    return false;
}

void TWorkerPool::Died(TWorker& w, std::size_t index) {
    ::close(w.Socket);
    // The -1 here and in Pid keeps Release from closing or waiting a second time, when the system
    // may have reused the numbers.
    w.Socket = -1;
    int status = 0;
    while (::waitpid(w.Pid, &status, 0) < 0 && errno == EINTR) {
    }
    const pid_t pid = w.Pid;
    w.Pid = -1;
    const std::string where = w.Current ? " on trial t=" + std::to_string(w.Current->second) + " of point p=" +
                                              std::to_string(w.Current->first)
                                        : " between trials";
    // One lost worker gives up the whole pool: Release then kills the others instead of letting
    // them finish their trials.
    Abandoned = true;
    throw EWorkerDied("worker " + std::to_string(index + 1) + " (process " + std::to_string(pid) + ") died" + where +
                      ": " + DescribeStatus(status));
}

std::vector<std::string> TWorkerPool::LookForStopped() {
    std::vector<std::string> notices;
    for (std::size_t i = 0; i < Workers.size(); ++i) {
        TWorker& w = Workers[i];
        if (w.Pid <= 0) continue;
        // Stops and continuations only: an exit stays for Died() to collect.
        siginfo_t info{};
        // With WNOHANG, waitid also succeeds when there is nothing to report, leaving si_pid 0;
        // that is why info is zeroed first.
        if (::waitid(P_PID, static_cast<id_t>(w.Pid), &info, WSTOPPED | WCONTINUED | WNOHANG) != 0 || info.si_pid == 0)
            continue;
        const std::string name = "worker " + std::to_string(i + 1) + " (process " + std::to_string(w.Pid) + ")";
        const std::string where = w.Current ? " on trial t=" + std::to_string(w.Current->second) + " of point p=" +
                                                  std::to_string(w.Current->first)
                                            : " between trials";
        // The Stopped flag lets one notice through per change, so repeated stop reports do not
        // repeat the message.
        if (info.si_code == CLD_STOPPED && !w.Stopped) {
            w.Stopped = true;
            const char* signal = strsignal(info.si_status);
            notices.push_back(name + " is stopped" + (signal ? std::string(" (") + signal + ")" : std::string()) +
                              where + " and does not answer: kill -CONT " + std::to_string(w.Pid) +
                              " lets it go on; Ctrl-C ends the experiment without it");
        } else if (info.si_code == CLD_CONTINUED && w.Stopped) {
            w.Stopped = false;
            notices.push_back(name + " goes on" + where);
        }
    }
    return notices;
}

// False when no worker is busy, so that an idle pool is not taken for a stuck one.
bool TWorkerPool::BusyAllStopped() const {
    bool any = false;
    for (const TWorker& w : Workers) {
        if (!w.Current || w.Pid <= 0) continue;
        if (!w.Stopped) return false;
        any = true;
    }
    return any;
}

// Waits up to timeoutMs, or without limit if it is negative, and reads one answer from each worker
// that is ready. An empty result is normal: a timeout, a signal or activity on wake alone.
std::vector<TTrialOutcome> TWorkerPool::Collect(int timeoutMs, int wake) {
    std::vector<TTrialOutcome> outcomes;
    std::vector<pollfd> fds;
    std::vector<std::size_t> owners;
    for (std::size_t i = 0; i < Workers.size(); ++i) {
        if (Workers[i].Socket < 0) continue;
        fds.push_back({Workers[i].Socket, POLLIN, 0});
        // Workers without a socket are skipped, so positions in fds and Workers can differ; owners
        // maps one to the other.
        owners.push_back(i);
    }
    const std::size_t sockets = fds.size();
    // Added last and left out of the loop below: it only ends the wait, and its data stays for the
    // caller to read.
    if (wake >= 0) fds.push_back({wake, POLLIN, 0});
    if (fds.empty()) return outcomes;
    const int ready = ::poll(fds.data(), fds.size(), timeoutMs);
    if (ready <= 0) return outcomes;  // timeout, or a signal to look at
    for (std::size_t k = 0; k < sockets; ++k) {
        // A hang-up counts as ready too: the read then fails and leads to Died.
        if (!(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        TWorker& w = Workers[owners[k]];
        TResultHeader header{};
        if (!ReceiveAll(w.Socket, &header, sizeof header) || header.Length < 0 || header.CompanionLength < 0)
            Died(w, owners[k]);
        TTrialOutcome outcome;
        outcome.Point = header.Point;
        outcome.Trial = header.Trial;
        outcome.Failed = header.Failed != 0;
        if (outcome.Failed) {
            outcome.Curve.EndSeed = header.EndSeed;
            outcome.Error.resize(static_cast<std::size_t>(header.Length));
            if (!ReceiveAll(w.Socket, outcome.Error.data(), outcome.Error.size())) Died(w, owners[k]);
        } else {
            outcome.Curve.EndSeed = header.EndSeed;
            outcome.Curve.Counts.resize(static_cast<std::size_t>(header.Length));
            if (!ReceiveAll(w.Socket, outcome.Curve.Counts.data(), outcome.Curve.Counts.size() * sizeof(std::int32_t)))
                Died(w, owners[k]);
            outcome.Curve.Companion.resize(static_cast<std::size_t>(header.CompanionLength));
            if (!ReceiveAll(w.Socket, outcome.Curve.Companion.data(),
                            outcome.Curve.Companion.size() * sizeof(std::int32_t)))
                Died(w, owners[k]);
        }
        // Cleared only after the whole payload has arrived, so a death halfway through is still
        // reported with its trial.
        w.Current.reset();
        outcomes.push_back(std::move(outcome));
    }
    return outcomes;
}

// Prefers the processors this process may run on to those online: bound to 2 of 8, it gives 2. The
// result is at least 1, even if both queries fail.
std::int32_t CoreCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return n;
    }
    const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<std::int32_t>(n) : 1;
}

}  // namespace lexidrift::front
