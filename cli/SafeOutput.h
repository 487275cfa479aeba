#pragma once
// Outputs that never destroy a user's earlier results, and the signals that
// halt a command.
//
// Output files. A TOutputFile writes to a temporary file in the folder of its
// target and moves it into place in Commit(), after every byte, the flush,
// fsync and close have been checked. A command that is refused, fails, throws
// or is killed before Commit() leaves the earlier file exactly as it was (the
// destructor removes the temporary file). "-" writes to the command's
// standard output stream instead. A target that exists and is no regular file
// (a device such as /dev/null, a FIFO) is written directly: nothing can be
// kept there. An earlier file the user made read-only is refused ("cannot
// write 'x': Permission denied"), as the shell's '>' refuses it. The
// temporary file's name holds the process id: the next output to the same
// target removes the temporary files of processes that no longer exist (a
// command killed by SIGKILL cannot remove its own).
//
//     TOutputFile trace(path, out);          // after all flags are checked
//     trace.Stream() << ...;                 // stop early when trace.Failed()
//     trace.Commit();                        // TRunFailure: "cannot write 'x': reason"
//
// Standard output. main() hands the commands StandardOutput(), whose writes
// are checked: EPIPE (the reader went away) removes the pending temporary
// files and ends the process at once and quietly, as SIGPIPE's default
// action does, also when SIGPIPE is ignored; any other failure is remembered
// and reported by CheckWritten(). Nothing else may write to file descriptor 1.
//
// Halt signals. InstallInterruptHandler() catches SIGINT, SIGTERM and SIGHUP
// (each only when it was not ignored at start, so nohup and background jobs
// keep their meaning). The first one only sets a flag that the commands poll
// between iterations or trials, as the window's "Halt" button does; a second
// one removes the pending temporary files and ends the process at once by
// that signal's default action; during the moves of Commit() and the making
// of a temporary file it waits until they are done, so that no temporary
// file stays and a command's outputs are all new or all as they were.
//
// All of it is safe to use from several threads.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>
#include "cli/Front.h"

namespace lexidrift::cli {

class TOutputFile {
public:
    // Creates the temporary file (or opens the device); throws TRunFailure
    // naming `path` when that is impossible (no such folder, a directory,
    // no permission). `standardOutput` is used for "-".
    TOutputFile(const std::string& path, std::ostream& standardOutput);
    ~TOutputFile();
    TOutputFile(const TOutputFile&) = delete;
    TOutputFile& operator=(const TOutputFile&) = delete;

    std::ostream& Stream();
    const std::string& Path() const { return FPath; }
    bool IsStandardOutput() const { return FStdout != nullptr; }
    // A write has failed already: the work may stop, Commit() will throw.
    bool Failed() const;
    // Checks everything written and moves the file into place. Throws
    // TRunFailure naming the file; the earlier file then stays as it was.
    void Commit();
    // Several outputs of one command: all are checked before the first is
    // moved into place, and a failing move puts back the ones moved before
    // it, so a failing one replaces none of the others.
    static void CommitAll(std::initializer_list<TOutputFile*> files);

private:
    class TImpl;
    void Finish();
    void Publish();
    void Unpublish();
    void Settle();
    std::string FPath;
    std::ostream* FStdout = nullptr;
    std::unique_ptr<TImpl> FImpl;
};

// The process's checked standard output (see above).
std::ostream& StandardOutput();

// Flushes `out` and throws TRunFailure("cannot write NAME: reason") when any
// write to it failed. NAME is "standard output" for StandardOutput().
void CheckWritten(std::ostream& out, const std::string& name);

// The error of the first failed write of `out` ("No space left on device"),
// empty while all went well or when `out` is no checked stream.
std::string WriteError(const std::ostream& out);

// A flag and the path it names, for the checks below.
using TNamedPath = std::pair<std::string, std::string>;

// Refuses (TUsageError, exit 2) two outputs that name the same file, and an
// output that names an input document, before anything is written; also two
// outputs that are both "-". Devices are never compared.
void RefuseCoincidingPaths(const std::vector<TNamedPath>& outputs, const std::vector<TNamedPath>& inputs = {});

// Halt signals (see above). InstallInterruptHandler() may be called again.
void InstallInterruptHandler();
bool InterruptRequested();
// The signal that asked to halt (SIGINT, SIGTERM, SIGHUP), 0 when none did.
int InterruptSignal();
void ClearInterrupt();

// The exit code of a command halted by a signal: 128 + its number, as a
// shell reports a process ended by it (130 for Ctrl-C).
int InterruptedExitCode(int signal);

}  // namespace lexidrift::cli
