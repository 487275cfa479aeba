#pragma once
// The command line's options, in three parts: the generic parser
// (cli/OptionParser.h), the settings flags with their choices, checks and
// help (cli/SettingsFlags.h), and document reading (cli/DocumentSource.h).

#include "cli/DocumentSource.h"
#include "cli/OptionParser.h"
#include "cli/SettingsFlags.h"
