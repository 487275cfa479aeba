#pragma once
// lexidrift-cli as a separate process, for what only a process shows: exit
// codes and signals, standard output that is a full device or a closed pipe,
// and files left behind.

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace clitest {

// The user and group a command runs as for the permission cases when the
// tests run as root: nobody, nogroup.
constexpr uid_t NobodyId = 65534;

struct TProcessEnd {
    int Code = -1;    // exit code, -1 when ended by a signal
    int Signal = 0;   // the signal that ended it, 0 when it exited
    std::string Err;  // what it wrote to stderr
};

inline std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A started lexidrift-cli. Standard output goes to `stdoutPath` ("" for
// /dev/null), or into a pipe when `stdoutPath` is "|pipe" (closed at once by
// ClosePipe()); stderr into a file of its own.
class TProcess {
public:
    struct TOptions {
        std::string StdoutPath;
        std::vector<int> IgnoredSignals;  // ignored before exec, as nohup or a shell's "&" do
        std::string StdinPath = "/dev/null";
        std::vector<std::string> Environment = {};  // NAME=VALUE, added to the test's own
        bool NormalUser = false;                    // when the test runs as root: as nobody
        bool OwnGroup = false;                      // a process group of its own, as a shell's job
    };

    TProcess(const std::vector<std::string>& args, const std::string& folder, const TOptions& options)
        : FErrPath(folder + "/stderr.txt") {
        int pipeFds[2] = {-1, -1};
        if (options.StdoutPath == "|pipe" && pipe(pipeFds) != 0) return;
        std::vector<std::string> all{LEXIDRIFT_CLI};
        all.insert(all.end(), args.begin(), args.end());
        FPid = fork();
        if (FPid == 0) {
            if (pipeFds[1] >= 0) {
                dup2(pipeFds[1], 1);
                close(pipeFds[0]);
                close(pipeFds[1]);
            } else {
                const std::string out = options.StdoutPath.empty() ? "/dev/null" : options.StdoutPath;
                const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                dup2(fd, 1);
            }
            const int err = open(FErrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(err, 2);
            const int in = open(options.StdinPath.c_str(), O_RDONLY);
            dup2(in, 0);
            if (chdir(folder.c_str()) != 0) _exit(127);
            if (options.OwnGroup) setpgid(0, 0);
            // Whatever the test itself was started with (a background job
            // ignores SIGINT), the command starts with the usual signals.
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT}) ::signal(s, SIG_DFL);
            for (const int s : options.IgnoredSignals) ::signal(s, SIG_IGN);
            for (const auto& variable : options.Environment) putenv(strdup(variable.c_str()));
            if (options.NormalUser && geteuid() == 0) {
                if (setgroups(0, nullptr) != 0 || setgid(NobodyId) != 0 || setuid(NobodyId) != 0) _exit(126);
            }
            std::vector<char*> argv;
            for (auto& a : all) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        if (pipeFds[1] >= 0) {
            close(pipeFds[1]);
            FPipe = pipeFds[0];
        }
    }
    ~TProcess() {
        if (FPid > 0 && !FEnded) {
            kill(FPid, SIGKILL);
            waitpid(FPid, nullptr, 0);
        }
        if (FPipe >= 0) close(FPipe);
    }

    void Signal(int signal) const { kill(FPid, signal); }

    // Waits until the process has stopped itself (the fault shim's
    // LEXIDRIFT_FAULT_STOP); false when it ended instead.
    bool WaitStopped() {
        int status = 0;
        if (waitpid(FPid, &status, WUNTRACED) != FPid) return false;
        if (WIFSTOPPED(status)) return true;
        Record(status);
        return false;
    }
    // Sends the signals to the stopped process and lets it continue: they
    // arrive inside the window it stopped in.
    void SignalStopped(const std::vector<int>& signals) const {
        for (const int s : signals) kill(FPid, s);
        kill(FPid, SIGCONT);
    }

    // Several signals that arrive together, however slowly this test runs:
    // sent while the process is stopped, delivered when it continues.
    void SignalTogether(const std::vector<int>& signals) {
        kill(FPid, SIGSTOP);
        int status = 0;
        if (waitpid(FPid, &status, WUNTRACED) != FPid) return;
        if (!WIFSTOPPED(status)) {
            Record(status);
            return;
        }
        for (const int s : signals) kill(FPid, s);
        kill(FPid, SIGCONT);
    }
    pid_t Pid() const { return FPid; }

    // Reads from the pipe until `text` was seen, then closes it.
    bool ReadPipeUntil(const std::string& text) {
        std::string seen;
        char buffer[4096];
        while (seen.find(text) == std::string::npos) {
            const ssize_t n = read(FPipe, buffer, sizeof buffer);
            if (n <= 0) return false;
            seen.append(buffer, static_cast<std::size_t>(n));
        }
        return true;
    }
    void ClosePipe() {
        close(FPipe);
        FPipe = -1;
    }

    bool Running() {
        if (FEnded) return false;
        int status = 0;
        if (waitpid(FPid, &status, WNOHANG) == FPid) Record(status);
        return !FEnded;
    }

    TProcessEnd Wait() {
        if (!FEnded) {
            int status = 0;
            waitpid(FPid, &status, 0);
            Record(status);
        }
        FEnd.Err = Slurp(FErrPath);
        return FEnd;
    }

private:
    void Record(int status) {
        FEnded = true;
        if (WIFEXITED(status)) FEnd.Code = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) FEnd.Signal = WTERMSIG(status);
    }

    std::string FErrPath;
    pid_t FPid = -1;
    int FPipe = -1;
    bool FEnded = false;
    TProcessEnd FEnd;
};

// Waits, with a deadline generous enough for a slow, loaded machine, until
// `condition` holds; false when it never did.
inline bool WaitFor(const std::function<bool()>& condition, std::chrono::seconds deadline = std::chrono::seconds(120)) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The files in `folder` whose names start with `prefix`.
inline std::vector<std::string> FilesStartingWith(const std::string& folder, const std::string& prefix) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0) names.push_back(name);
    }
    return names;
}

// The children of `pid` (its worker processes).
inline std::vector<pid_t> Children(pid_t pid) {
    std::vector<pid_t> children;
    DIR* proc = opendir("/proc");
    if (!proc) return children;
    while (dirent* entry = readdir(proc)) {
        const pid_t candidate = static_cast<pid_t>(std::atoi(entry->d_name));
        if (candidate <= 0) continue;
        std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
        std::string line;
        std::getline(stat, line);
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        char state;
        pid_t parent;
        rest >> state >> parent;
        if (parent == pid && state != 'Z') children.push_back(candidate);
    }
    closedir(proc);
    return children;
}

// CPU time a process has used, in clock ticks.
inline long CpuTicks(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stol(field);
        if (i == 15) stime = std::stol(field);
    }
    return utime + stime;
}

}  // namespace clitest
