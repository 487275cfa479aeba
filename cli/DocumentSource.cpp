/*
 * Settles a command's document and search string before any work starts, and throws a usage error
 * where the flags contradict each other. A file is tried first, then a text, then the generator.
 * The search string and the emptiness checks come after that choice, so they hold for all three
 * sources alike.
 */
#include "cli/DocumentSource.h"

#include "generator/Generator.h"

namespace lexidrift::cli {

TDocumentSource ResolveDocument(const TParsedOptions& options, const SearchSettings& settings) {
    TDocumentSource source;
    const auto file = options.Value("document");
    const auto text = options.Value("text");
    if (file && text) throw TUsageError("give either --document or --text, not both");
    if (file) {
        source.Document = ReadDocumentFile(*file);
        source.Description = "file " + *file;
    } else if (text) {
        source.Document = *text;
        source.Description = "text";
    } else {
        const auto generated = CreateSearchSpace(GeneratorArguments(settings));
        source.Document = generated.Document;
        source.SearchString = generated.Model;
        source.Description = "generated";
        source.Generated = true;
    }
    if (const auto search = options.Value("search")) source.SearchString = *search;
    // Asks whether the flag was given, not what it holds: --search with an empty value passes here
    // and is refused two lines down.
    if (!source.Generated && !options.Has("search")) throw TUsageError("--search is required with --document or --text");
    if (source.Document.empty()) throw TUsageError("the document is empty");
    if (source.SearchString.empty()) throw TUsageError("the search string is empty");
    return source;
}

}  // namespace lexidrift::cli
