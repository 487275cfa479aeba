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

extern "C" void OnHaltSignal(int signal) {
    if (HaltSignal == 0) {
        HaltSignal = signal;
        return;
    }
    // The second one: end at once, by the signal's own default action, so
    // the caller sees how the process ended; no earlier file is harmed.
    const int saved = errno;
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
    errno = saved;
}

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

class TOutputFile::TImpl {
public:
    std::string Target;     // where the file goes (a symbolic link resolved)
    std::string Temporary;  // empty when written directly (a device)
    int Slot = -1;
    int Fd = -1;
    mode_t Mode = NewFileMode;
    std::unique_ptr<TFdStream> Stream;
    bool Committed = false;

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
    const auto fail = [&](int error) { throw TRunFailure("cannot write '" + path + "': " + ErrorText(error)); };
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
    // ".incomplete-XXXXXX-NAME": hidden, plainly unfinished, and ending in
    // the target's own name and extension.
    const std::string name = target.filename().string();
    std::string pattern = folder + "/.incomplete-XXXXXX-" + name;
    impl->Fd = mkostemps(pattern.data(), static_cast<int>(name.size() + 1), O_CLOEXEC);
    if (impl->Fd < 0) fail(errno);
    impl->Temporary = pattern;
    impl->Slot = RegisterPending(pattern);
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

std::string TOutputFile::WritePath() const {
    if (FStdout) return "/dev/stdout";
    return FImpl->Temporary.empty() ? FImpl->Target : FImpl->Temporary;
}

void TOutputFile::Commit() { CommitAll({this}); }

void TOutputFile::CommitAll(std::initializer_list<TOutputFile*> files) {
    for (TOutputFile* f : files)
        if (f) f->Finish();
    for (TOutputFile* f : files)
        if (f) f->Publish();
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
        throw TRunFailure("cannot write '" + FPath + "': " + ErrorText(error));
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
    if (f.Committed) return;
    if (!f.Temporary.empty() && std::rename(f.Temporary.c_str(), f.Target.c_str()) != 0) {
        const int error = errno;
        f.Discard();
        throw TRunFailure("cannot write '" + FPath + "': " + ErrorText(error));
    }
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

bool SameFile(const std::string& a, const std::string& b) {
    std::error_code error;
    if (std::filesystem::equivalent(a, b, error) && !error) return true;
    const auto ca = std::filesystem::weakly_canonical(a, error);
    if (error) return a == b;
    const auto cb = std::filesystem::weakly_canonical(b, error);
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
                throw TUsageError("--" + flag + " would overwrite the document of --" + inFlag + " ('" + path + "')");
        for (std::size_t j = 0; j < i; ++j)
            if (Comparable(outputs[j].second) && SameFile(path, outputs[j].second))
                throw TUsageError("--" + outputs[j].first + " and --" + flag + " name the same file ('" + path + "')");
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
