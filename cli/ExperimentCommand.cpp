// Placeholder until the experiment command lands.
#include "cli/CliOptions.h"
#include "cli/Commands.h"

namespace lexidrift::cli {

int ExperimentCommand(const TArgs&, std::ostream&, std::ostream& err) {
    err << "lexidrift-cli: experiment: not available in this build\n";
    return ExitFailure;
}

}  // namespace lexidrift::cli
