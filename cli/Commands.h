#pragma once
// The subcommands of lexidrift-cli. Each takes its arguments (after the
// command name) and the two output streams, and returns the exit code:
// 0 success, 1 a failed run, 2 bad usage.

#include <ostream>
#include <string>
#include <vector>

namespace lexidrift::cli {

using TArgs = std::vector<std::string>;

int RunCommand(const TArgs& args, std::ostream& out, std::ostream& err);
int GenerateCommand(const TArgs& args, std::ostream& out, std::ostream& err);
int ExperimentCommand(const TArgs& args, std::ostream& out, std::ostream& err);

// Ctrl-C: the first one asks the work under way to stop at its next safe
// point (like "Halt"); the commands poll it.
void InstallInterruptHandler();
bool InterruptRequested();
void ClearInterrupt();

}  // namespace lexidrift::cli
