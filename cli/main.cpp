// lexidrift-cli: the headless companion of the desktop application.

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "front/SettingsFlags.h"
#include "cli/Commands.h"
#include "cli/PlotOutput.h"
#include "engine/Kernels.h"
#include "settings/Settings.h"
#ifdef LEXIDRIFT_CHART_FILES
#include "options/StatsPlot.h"
#endif

namespace {

// The stream is a parameter because the same text answers --help on standard output and goes to
// stderr when no command is given.
void PrintMainUsage(std::ostream& out) {
    out << "usage: lexidrift-cli COMMAND [options]\n\n"
           "Stochastic diffusion search over text, without windows.\n\n"
           "commands:\n"
           "  run         one search, with a trace and the final agents as CSV\n"
           "  generate    a random document with a planted target, and its search string\n"
           "  experiment  a convergence experiment: averaged trials, convergence points\n"
           "  merge       the shards of a per-trial experiment, put together\n"
           "  study       a factorial design: every combination of settings, per-trial records and spread\n\n"
           "options:\n"
           "  --help      this text\n"
           "  --version   print the version and the kernel set this processor runs\n\n"
           "environment:\n"
           "  LEXIDRIFT_KERNELS  force a kernel set: avx512, avx2 or portable (runs are the\n"
           "                     same draw for draw with each; for benchmarks and bug reports)\n\n"
           "lexidrift-cli COMMAND --help describes each command.\n";
}

// One line on stderr; what the command wrote to standard output before it
// failed still goes out.
int Fail(const std::string& command, const char* message, int code) {
    // Flushing before the message keeps the two in order when both streams reach the same
    // terminal. The result is not tested here, since the code passed in already reports a failure.
    lexidrift::cli::StandardOutput().flush();
    std::cerr << "lexidrift-cli " << command << ": " << message << "\n";
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace lexidrift::cli;
    // This has to precede the first input or output on the standard streams. Afterwards they
    // buffer apart from C stdio, so printf output mixed in could appear out of order.
    std::ios::sync_with_stdio(false);
    // From the start: a signal during the checks must not kill the process
    // while a temporary output file exists.
    InstallInterruptHandler();
#ifdef LEXIDRIFT_CHART_FILES
    GiveChartFiles(lexidrift::StatsChartFiles());
#endif
    std::ostream& out = StandardOutput();
    const std::vector<std::string> all(argv + 1, argv + argc);
    if (all.empty()) {
        PrintMainUsage(std::cerr);
        return ExitUsage;
    }
    const std::string command = all.front();
    // For "study --from a.toml", command is "study" and args holds "--from" and "a.toml".
    const TArgs args(all.begin() + 1, all.end());
    // Null means no refusal. This comes before the dispatch, so a refusal also ends --help and
    // --version with ExitUsage.
    if (const char* refusal = lexidrift::ForcedKernelsRefusal()) {
        std::cerr << "lexidrift-cli: " << refusal << "\n";
        return ExitUsage;
    }
    try {
        // Left unset because each branch below either assigns it or throws.
        int code;
        if (command == "--help" || command == "-h" || command == "help") {
            PrintMainUsage(out);
            code = ExitOk;
        } else if (command == "--version") {
            out << "lexidrift-cli " << LEXIDRIFT_VERSION << "\n";
            std::string runs;
            for (const lexidrift::TKernelSet* set : lexidrift::AvailableKernels())
                runs += std::string(runs.empty() ? "" : ", ") + set->Name;
            out << "kernels: " << lexidrift::CurrentKernels().Name << " (this processor runs " << runs << ")\n";
            code = ExitOk;
        } else if (command == "run") {
            code = RunCommand(args, out, std::cerr);
        } else if (command == "generate") {
            code = GenerateCommand(args, out, std::cerr);
        } else if (command == "experiment") {
            code = ExperimentCommand(args, out, std::cerr);
        } else if (command == "merge") {
            code = MergeCommand(args, out, std::cerr);
        } else if (command == "study") {
            code = StudyCommand(args, out, std::cerr);
        } else {
            // Thrown rather than returned, so that the handler below prints it through Fail with
            // the command's name in front.
            throw TUsageError("unknown command '" + command + "' (see lexidrift-cli --help)");
        }
        // Output that cannot be written is a failure, also at the last flush.
        CheckWritten(out, "standard output");
        // Some file systems report a failed write only at close, so this follows the flush and its
        // check. EBADF is let through: the descriptor was not open, as when the program is started
        // with standard output closed.
        if (close(STDOUT_FILENO) != 0 && errno != EBADF)
            throw TRunFailure(std::string("cannot write standard output: ") + std::strerror(errno));
        // A command's own code gets here only if the output checks passed; otherwise their
        // exception decides the exit code.
        return code;
    } catch (const TUsageError& e) {
        return Fail(command, e.what(), ExitUsage);
    } catch (const TRunFailure& e) {
        return Fail(command, e.what(), ExitFailure);
    } catch (const lexidrift::EConvertError& e) {
        return Fail(command, e.what(), ExitUsage);
    } catch (const std::exception& e) {
        // Handlers are tried in order, so this general one stays last. It turns anything else,
        // such as std::bad_alloc, into a message and ExitFailure instead of std::terminate.
        return Fail(command, e.what(), ExitFailure);
    }
}
