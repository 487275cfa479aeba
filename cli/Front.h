#pragma once
// The command line stands on the front half (front/): its requests, sessions,
// refusals and option tables are the command line's own names.

#include "front/OptionParser.h"

namespace lexidrift::cli {
using namespace lexidrift::front;
}  // namespace lexidrift::cli
