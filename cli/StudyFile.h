#pragma once
// lexidrift-cli study --from FILE: the arguments a study file stands for.

#include <string>
#include <vector>

namespace lexidrift::cli {

// The arguments with --from FILE replaced by the file's flags, the command
// line's own (where the output goes, how many workers) after them. FILE is
// a study's output or shard (its header), flags one a line, or TOML (.toml).
std::vector<std::string> ExpandStudyFile(const std::vector<std::string>& args);

}  // namespace lexidrift::cli
