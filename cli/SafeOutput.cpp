#include "cli/SafeOutput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <streambuf>

#include "front/SettingsFlags.h"

namespace lexidrift::cli {

namespace {

// ---- Temporary files still pending, for the second signal and EPIPE ----
//
// A fixed table of heap copies of the paths, reached by signal handlers:
// unlink() is async-signal-safe, the table needs no lock.
constexpr int PendingSlots = 128;
std::atomic<char*> Pending[PendingSlots];

int RegisterPending(const std::string& path) {
    char* copy = strdup(path.c_str());
    if (!copy) return -1;
    for (int i = 0; i < PendingSlots; ++i) {
        char* expected = nullptr;
        if (Pending[i].compare_exchange_strong(expected, copy)) return i;
    }
    std::free(copy);
    return -1;  // more than can be tracked: such a file may stay behind after a kill
}

void UnregisterPending(int slot) {
    if (slot < 0) return;
    std::free(Pending[slot].exchange(nullptr));
}

// Async-signal-safe.
void RemovePendingFiles() {
    for (auto& slot : Pending)
        if (char* path = slot.load()) unlink(path);
}

// ---- Halt signals ----

volatile std::sig_atomic_t HaltSignal = 0;
constexpr int HaltSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Sections a second halt signal must not cut: between making a temporary
// file and registering it for removal, and between the renames of one
// command's outputs. A second signal that comes meanwhile waits in Deferred
// and ends the process as the section ends.
std::atomic<int> UncutSections{0};
std::atomic<int> DeferredSignal{0};

// Async-signal-safe: the earlier files stay, the temporary ones go, and the
// process ends by the signal's own default action, so the caller sees how it
// ended.
void EndBySignal(int signal) {
    RemovePendingFiles();
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal);
}

extern "C" void OnHaltSignal(int signal) {
    if (HaltSignal == 0) {
        HaltSignal = signal;
        return;
    }
    // The second one: end at once, unless a section is under way (in
    // another thread, since this one blocks the signals there).
    const int saved = errno;
    DeferredSignal.store(signal);
    if (UncutSections.load() == 0)
        if (const int pending = DeferredSignal.exchange(0)) EndBySignal(pending);
    errno = saved;
}

// Blocks the halt signals in this thread and defers a second one from any
// other thread while it lives.
class TUncutSection {
public:
    TUncutSection() {
        sigset_t set;
        sigemptyset(&set);
        for (const int s : HaltSignals) sigaddset(&set, s);
        pthread_sigmask(SIG_BLOCK, &set, &Previous);
        UncutSections.fetch_add(1);
    }
    ~TUncutSection() {
        const bool last = UncutSections.fetch_sub(1) == 1;
        pthread_sigmask(SIG_SETMASK, &Previous, nullptr);  // a blocked second signal ends the process here
        if (last)
            if (const int pending = DeferredSignal.exchange(0)) EndBySignal(pending);
    }
    TUncutSection(const TUncutSection&) = delete;
    TUncutSection& operator=(const TUncutSection&) = delete;

private:
    sigset_t Previous;
};

// ---- Checked writes to a file descriptor ----

std::string ErrorText(int error) { return std::strerror(error); }

class TFdBuffer : public std::streambuf {
public:
    TFdBuffer(int fd, bool standardOutput) : Fd(fd), StandardOutput(standardOutput) {
        setp(Buffer, Buffer + sizeof Buffer);
    }
    ~TFdBuffer() override = default;

    int Error() const { return FError.load(); }
    void SetFd(int fd) { Fd = fd; }

protected:
    int_type overflow(int_type ch) override {
        if (!Drain()) return traits_type::eof();
        if (!traits_type::eq_int_type(ch, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(ch);
            pbump(1);
        }
        return traits_type::not_eof(ch);
    }
    int sync() override { return Drain() ? 0 : -1; }

private:
    bool Drain() {
        const char* p = pbase();
        const char* end = pptr();
        setp(Buffer, Buffer + sizeof Buffer);
        if (FError.load() != 0) return false;  // after a failure nothing more is written
        while (p < end) {
            const ssize_t n = ::write(Fd, p, static_cast<std::size_t>(end - p));
            if (n < 0) {
                if (errno == EINTR) continue;
                const int error = errno;
                if (error == EPIPE && StandardOutput) BrokenPipe();
                FError.store(error);
                return false;
            }
            p += n;
        }
        return true;
    }

    [[noreturn]] static void BrokenPipe() {
        // Nobody reads any more: stop quietly, as the default SIGPIPE would.
        RemovePendingFiles();
        std::signal(SIGPIPE, SIG_DFL);
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGPIPE);
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        raise(SIGPIPE);
        _exit(ExitFailure);
    }

    int Fd;
    bool StandardOutput;
    std::atomic<int> FError{0};
    char Buffer[1 << 16];
};

class TFdStream : public std::ostream {
public:
    TFdStream(int fd, bool standardOutput) : std::ostream(nullptr), Buffer(fd, standardOutput) { rdbuf(&Buffer); }
    TFdBuffer Buffer;
};

// The permissions a new file gets from open(..., 0666): read once, while the
// process has one thread, because umask() can only be read by setting it.
const mode_t NewFileMode = [] {
    const mode_t mask = umask(0);
    umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
}();

}  // namespace

// ---- TOutputFile ----

namespace {

// ".incomplete-PID-XXXXXX-NAME": hidden, plainly unfinished, ending in the
// target's own name and extension, and naming the process that writes it,
// so that a later command can tell the leftovers of a killed one.
const std::string TemporaryPrefix = ".incomplete-";

// Removes the temporary files for `name` in `folder` that processes of this
// user left when they were killed (SIGKILL, a crash, a power cut): their
// process no longer exists. Files of running processes and of other users
// stay.
void RemoveStaleTemporaries(const std::string& folder, const std::string& name) {
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    if (error) return;
    const std::string suffix = "-" + name;
    for (const auto& entry : entries) {
        const std::string file = entry.path().filename().string();
        if (file.size() <= TemporaryPrefix.size() + suffix.size() || file.rfind(TemporaryPrefix, 0) != 0 ||
            file.compare(file.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        // PID-XXXXXX between the prefix and the name.
        const std::string middle =
            file.substr(TemporaryPrefix.size(), file.size() - TemporaryPrefix.size() - suffix.size());
        const auto dash = middle.find('-');
        if (dash == std::string::npos || dash == 0 || dash > 9 || middle.size() != dash + 7) continue;
        long pid = 0;
        bool digits = true;
        for (std::size_t i = 0; i < dash; ++i) {
            if (middle[i] < '0' || middle[i] > '9') digits = false;
            else pid = pid * 10 + (middle[i] - '0');
        }
        if (!digits || pid <= 0 || pid == static_cast<long>(getpid())) continue;
        if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;  // alive, or not ours to ask
        const std::string path = entry.path().string();
        struct stat info {};
        if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid()) continue;
        unlink(path.c_str());
    }
}

// Whether the earlier file may be replaced: the user who made it read-only
// (no write permission for this process, or none for anybody, which root
// would otherwise pass) meant it to stay, as the shell's '>' refuses it.
bool Replaceable(const std::string& path, const struct stat& info) {
    if ((info.st_mode & 0222) == 0) return false;
    return access(path.c_str(), W_OK) == 0 || errno != EACCES;
}

}  // namespace

class TOutputFile::TImpl {
public:
    std::string Target;     // where the file goes (a symbolic link resolved)
    std::string Temporary;  // empty when written directly (a device)
    int Slot = -1;
    int Fd = -1;
    mode_t Mode = NewFileMode;
    std::unique_ptr<TFdStream> Stream;
    bool Committed = false;
    // While the outputs of one command are moved into place: the earlier
    // file now under the temporary name (Swapped), or the new file where
    // nothing was (Created), so that a later failure can undo it.
    bool Swapped = false;
    bool Created = false;

    void Discard() {
        if (Fd >= 0) close(Fd);
        Fd = -1;
        if (!Temporary.empty()) unlink(Temporary.c_str());
        UnregisterPending(Slot);
        Slot = -1;
    }
};

TOutputFile::TOutputFile(const std::string& path, std::ostream& standardOutput) : FPath(path) {
    if (path == "-") {
        FStdout = &standardOutput;
        return;
    }
    auto impl = std::make_unique<TImpl>();
    const auto fail = [&](int error) {
        throw TRunFailure("cannot write " + Quoted(path) + ": " + ErrorText(error));
    };
    if (path.empty()) fail(ENOENT);
    impl->Target = path;
    struct stat info {};
    if (stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) fail(EISDIR);
        if (!S_ISREG(info.st_mode)) {
            // A device or a FIFO: written as it is, there is nothing to keep.
            impl->Fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
            if (impl->Fd < 0) fail(errno);
            impl->Stream = std::make_unique<TFdStream>(impl->Fd, false);
            FImpl = std::move(impl);
            return;
        }
        if (!Replaceable(path, info)) fail(EACCES);
        // The replacement keeps the earlier file's permissions, and a
        // symbolic link keeps pointing at the file that is replaced.
        impl->Mode = info.st_mode & 07777;
        if (char* real = realpath(path.c_str(), nullptr)) {
            impl->Target = real;
            std::free(real);
        }
    }
    const std::filesystem::path target(impl->Target);
    const std::string folder = target.has_parent_path() ? target.parent_path().string() : ".";
    const std::string name = target.filename().string();
    RemoveStaleTemporaries(folder, name);
    std::string pattern = folder + "/" + TemporaryPrefix + std::to_string(getpid()) + "-XXXXXX-" + name;
    {
        // A second signal between the file's making and its registration
        // would leave it behind.
        TUncutSection uncut;
        impl->Fd = mkostemps(pattern.data(), static_cast<int>(name.size() + 1), O_CLOEXEC);
        if (impl->Fd < 0) fail(errno);
        impl->Temporary = pattern;
        impl->Slot = RegisterPending(pattern);
    }
    impl->Stream = std::make_unique<TFdStream>(impl->Fd, false);
    FImpl = std::move(impl);
}

TOutputFile::~TOutputFile() {
    if (FImpl && !FImpl->Committed) FImpl->Discard();
}

std::ostream& TOutputFile::Stream() { return FStdout ? *FStdout : *FImpl->Stream; }

bool TOutputFile::Failed() const {
    if (FStdout) return !*FStdout;
    return !*FImpl->Stream || FImpl->Stream->Buffer.Error() != 0;
}

void TOutputFile::Commit() { CommitAll({this}); }

void TOutputFile::CommitAll(std::initializer_list<TOutputFile*> files) {
    // Every file is checked before the first is moved into place.
    for (TOutputFile* f : files)
        if (f) f->Finish();
    // Then all of them are moved, or none: a failing rename puts the
    // earlier ones back, and a second signal waits until the renames are over.
    TUncutSection uncut;
    std::vector<TOutputFile*> moved;
    try {
        for (TOutputFile* f : files)
            if (f) {
                f->Publish();
                moved.push_back(f);
            }
    } catch (...) {
        for (auto it = moved.rbegin(); it != moved.rend(); ++it) (*it)->Unpublish();
        for (TOutputFile* f : files)
            if (f && f->FImpl) f->FImpl->Discard();
        throw;
    }
    for (TOutputFile* f : moved) f->Settle();
}

void TOutputFile::Finish() {
    if (FStdout) {
        CheckWritten(*FStdout, "standard output");
        return;
    }
    TImpl& f = *FImpl;
    if (f.Committed || f.Fd < 0) return;
    const auto fail = [&](int error) {
        f.Discard();
        throw TRunFailure("cannot write " + Quoted(FPath) + ": " + ErrorText(error));
    };
    f.Stream->flush();
    if (const int error = f.Stream->Buffer.Error()) fail(error);
    if (!*f.Stream) fail(EIO);
    if (!f.Temporary.empty()) {
        // Only a complete file on the disk may replace the earlier one.
        if (fsync(f.Fd) != 0 && errno != EINVAL && errno != EROFS) fail(errno);
        if (fchmod(f.Fd, f.Mode) != 0) fail(errno);
    }
    const int fd = f.Fd;
    f.Fd = -1;
    if (close(fd) != 0) fail(errno);
}

void TOutputFile::Publish() {
    if (FStdout) return;
    TImpl& f = *FImpl;
    if (f.Committed || f.Temporary.empty()) return;
    // Exchanged with the earlier file, which stays under the temporary name
    // until every output of the command is in place.
    if (renameat2(AT_FDCWD, f.Temporary.c_str(), AT_FDCWD, f.Target.c_str(), RENAME_EXCHANGE) == 0) {
        f.Swapped = true;
        return;
    }
    const int exchangeError = errno;
    struct stat info {};
    const bool existed = lstat(f.Target.c_str(), &info) == 0;
    // A file system without the exchange: renamed over the earlier file.
    if ((exchangeError == ENOENT && !existed) || exchangeError == EINVAL || exchangeError == ENOSYS) {
        if (std::rename(f.Temporary.c_str(), f.Target.c_str()) == 0) {
            f.Created = !existed;
            return;
        }
        throw TRunFailure("cannot write " + Quoted(FPath) + ": " + ErrorText(errno));
    }
    throw TRunFailure("cannot write " + Quoted(FPath) + ": " + ErrorText(exchangeError));
}

void TOutputFile::Unpublish() {
    TImpl& f = *FImpl;
    if (f.Swapped)
        renameat2(AT_FDCWD, f.Temporary.c_str(), AT_FDCWD, f.Target.c_str(), RENAME_EXCHANGE);
    else if (f.Created)
        rename(f.Target.c_str(), f.Temporary.c_str());
    f.Swapped = f.Created = false;
}

void TOutputFile::Settle() {
    if (FStdout) return;
    TImpl& f = *FImpl;
    if (f.Swapped) unlink(f.Temporary.c_str());  // the earlier file
    f.Swapped = f.Created = false;
    UnregisterPending(f.Slot);
    f.Slot = -1;
    f.Committed = true;
}

// ---- Standard output ----

std::ostream& StandardOutput() {
    static TFdStream stream(STDOUT_FILENO, true);
    return stream;
}

std::string WriteError(const std::ostream& out) {
    if (const auto* buffer = dynamic_cast<const TFdBuffer*>(out.rdbuf()))
        if (const int error = buffer->Error()) return ErrorText(error);
    return "";
}

void CheckWritten(std::ostream& out, const std::string& name) {
    out.flush();
    const std::string error = WriteError(out);
    if (!error.empty()) throw TRunFailure("cannot write " + name + ": " + error);
    if (!out) throw TRunFailure("cannot write " + name);
}

// ---- Coinciding paths ----

namespace {
// Devices, FIFOs and "-" may well be named twice; only files are compared.
bool Comparable(const std::string& path) {
    if (path == "-" || path.empty()) return false;
    struct stat info {};
    return stat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode);
}

// Files that exist are compared as files (hard links too); names of files
// still to be made as absolute paths with every link and ".." resolved as
// far as the folders exist, so that "x.csv", "./x.csv", "$PWD/x.csv" and
// "sub/../x.csv" are one file.
std::filesystem::path Resolved(const std::string& path, std::error_code& error) {
    const auto absolute = std::filesystem::absolute(path, error);
    if (error) return {};
    return std::filesystem::weakly_canonical(absolute, error).lexically_normal();
}

bool SameFile(const std::string& a, const std::string& b) {
    std::error_code error;
    if (std::filesystem::equivalent(a, b, error) && !error) return true;
    const auto ca = Resolved(a, error);
    if (error) return a == b;
    const auto cb = Resolved(b, error);
    if (error) return a == b;
    return ca == cb;
}
}  // namespace

void RefuseCoincidingPaths(const std::vector<TNamedPath>& outputs, const std::vector<TNamedPath>& inputs) {
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const auto& [flag, path] = outputs[i];
        for (std::size_t j = 0; j < i && path == "-"; ++j)
            if (outputs[j].second == "-")
                throw TUsageError("--" + outputs[j].first + " and --" + flag + " cannot both write to standard output");
        if (!Comparable(path)) continue;
        for (const auto& [inFlag, inPath] : inputs)
            if (Comparable(inPath) && SameFile(path, inPath))
                throw TUsageError("--" + flag + " would overwrite the document of --" + inFlag + " (" + Quoted(path) +
                                  ")");
        for (std::size_t j = 0; j < i; ++j)
            if (Comparable(outputs[j].second) && SameFile(path, outputs[j].second))
                throw TUsageError("--" + outputs[j].first + " and --" + flag + " name the same file (" +
                                  Quoted(path) + ")");
    }
}

// ---- Halt signals ----

void InstallInterruptHandler() {
    for (const int signal : HaltSignals) {
        struct sigaction old {};
        if (sigaction(signal, nullptr, &old) != 0) continue;
        if (old.sa_handler == SIG_IGN) continue;  // started ignored: stays ignored
        struct sigaction action {};
        action.sa_handler = OnHaltSignal;
        sigemptyset(&action.sa_mask);
        // The first signal must not be lost while the second one is handled.
        for (const int other : HaltSignals) sigaddset(&action.sa_mask, other);
        action.sa_flags = SA_RESTART;
        sigaction(signal, &action, nullptr);
    }
}

bool InterruptRequested() { return HaltSignal != 0; }
int InterruptSignal() { return HaltSignal; }
void ClearInterrupt() { HaltSignal = 0; }
int InterruptedExitCode(int signal) { return 128 + signal; }

}  // namespace lexidrift::cli
