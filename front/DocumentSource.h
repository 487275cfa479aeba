#pragma once
// Document reading: where a command's document and search string come from,
// a file (or standard input for "-"), a text on the command line, or the
// generator with the search-space settings (which draws from the random
// source).

#include <optional>
#include <string>

#include "front/OptionParser.h"
#include "settings/Settings.h"

namespace lexidrift::front {

// --document, --text and --search, for a command's table.
std::vector<TOptionSpec> DocumentOptions();

// Reads a file as bytes, one character per byte; "-" reads standard input.
// Refuses (TRunFailure, naming the path) what cannot be read, a directory or
// a device, and more than MaxDocumentLength bytes.
std::string ReadDocumentFile(const std::string& path);

// The document given by --document or --text, nullopt when neither is;
// both together are refused.
struct TGivenDocument {
    std::string Text;
    std::string Description;  // for reproduction headers: "file doc.txt", "text"
};
std::optional<TGivenDocument> GivenDocument(const TParsedOptions& options);

struct TDocumentSource {
    std::string Document;
    std::string SearchString;
    std::string Description;  // for reproduction headers
    bool Generated = false;
    // A generated document's target: the hypothesis (from 1) at which the
    // generator put its best match.
    std::optional<std::int32_t> TargetPosition;
};

// Generates when no document is given (drawing from `random`);
// `search` then overrides the generated search string. Refuses a given
// document without a search string, and an empty document or search string,
// with a TUsageError that says which.
TDocumentSource ResolveDocument(std::optional<TGivenDocument> given, const std::optional<std::string>& search,
                                const SearchSettings& settings, TRandomSource& random);

}  // namespace lexidrift::front
