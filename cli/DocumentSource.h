#pragma once
// Where a command's document and search string come from: a file, a text on
// the command line, or the generator with the search-space settings (the
// embedded default, which draws from the random source).

#include <string>

#include "cli/CliOptions.h"

namespace lexidrift::cli {

struct TDocumentSource {
    std::string Document;
    std::string SearchString;
    std::string Description;  // for reproduction headers
    bool Generated = false;
};

// Generates when neither --document nor --text is given; --search then
// overrides the generated search string. Refuses an empty document or search
// string with a TUsageError that says which one is empty.
TDocumentSource ResolveDocument(const TParsedOptions& options, const SearchSettings& settings);

}  // namespace lexidrift::cli
