#pragma once
// The subcommands of lexidrift-cli. Each takes its arguments (after the
// command name) and the two output streams, and returns the exit code:
// 0 success, 1 a failed run, 2 bad usage, 128 + N halted by signal N.
// Every output file goes through TOutputFile (cli/SafeOutput.h).

#include <ostream>
#include <string>
#include <vector>

#include "cli/SafeOutput.h"  // the halt signals the commands poll
#include "cli/Front.h"

namespace lexidrift::cli {

using TArgs = std::vector<std::string>;

int RunCommand(const TArgs& args, std::ostream& out, std::ostream& err);
int GenerateCommand(const TArgs& args, std::ostream& out, std::ostream& err);
int ExperimentCommand(const TArgs& args, std::ostream& out, std::ostream& err);
int MergeCommand(const TArgs& args, std::ostream& out, std::ostream& err);
int StudyCommand(const TArgs& args, std::ostream& out, std::ostream& err);
// Study shards (their first line says so) go to the study's own merge.
bool IsStudyShard(const std::string& firstLine);
int MergeStudyShards(const std::vector<std::string>& paths, const TArgs& outputs, std::ostream& out,
                     std::ostream& err);

}  // namespace lexidrift::cli
