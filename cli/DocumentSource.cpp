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
        // As "Generate and copy to main window" reads them.
        const float instantiation = RealSetting(settings.ModelInstantiation);
        const float noiseLevel = RealSetting(settings.NoiseLevel);
        const float noiseFrequency = RealSetting(settings.NoiseFrequency);
        const std::int32_t modelSize = IntSetting(settings.ModelSize);
        const std::int32_t searchSpaceSize = IntSetting(settings.SearchSpaceSize);
        const auto generated = CreateSearchSpace(searchSpaceSize, modelSize, instantiation, noiseLevel, noiseFrequency);
        source.Document = generated.Document;
        source.SearchString = generated.Model;
        source.Description = "generated";
        source.Generated = true;
    }
    if (const auto search = options.Value("search")) source.SearchString = *search;
    if (!source.Generated && !options.Has("search")) throw TUsageError("--search is required with --document or --text");
    if (source.Document.empty()) throw TUsageError("the document is empty");
    if (source.SearchString.empty()) throw TUsageError("the search string is empty");
    return source;
}

}  // namespace lexidrift::cli
