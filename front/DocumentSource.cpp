/*
 * Turns a command's options into the document to search and its search string. GivenDocument
 * settles on at most one given source and reads it in full. ResolveDocument then takes that text,
 * or draws one from the generator, lets a search string from the options override, and checks that
 * both texts hold something. What cannot be read ends in a TRunFailure, a wrong use of the options
 * in a TUsageError.
 */
#include "front/DocumentSource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/DocumentLimit.h"
#include "generator/Generator.h"

namespace lexidrift::front {

namespace {

std::string TooLarge(const std::string& path) {
    return "cannot read " + Quoted(path) + ": The file is too large (a document holds at most " +
           std::to_string(MaxDocumentLength) + " characters).";
}

// Reads `fd` to its end, refusing more than the document limit.
std::string ReadAll(int fd, const std::string& path) {
    std::string bytes;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n == 0) return bytes;
        if (n < 0) {
            // A signal arrived before a byte was transferred, so nothing is lost by reading again.
            if (errno == EINTR) continue;
            throw TRunFailure("cannot read " + Quoted(path) + ": " + std::strerror(errno));
        }
        // Tested before appending, so `bytes` never grows past the limit. It counts what was
        // really read: a pipe has no size to ask for beforehand, and a regular file may grow after
        // fstat.
        if (static_cast<std::int64_t>(bytes.size()) + n > MaxDocumentLength) throw TRunFailure(TooLarge(path));
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

}  // namespace

std::vector<TOptionSpec> DocumentOptions() {
    return {
        {"document", "FILE|-", "search this file (bytes, one character per byte); - reads standard input"},
        {"text", "STRING", "search this text"},
        {"search", "STRING", "the search string"},
    };
}

std::string ReadDocumentFile(const std::string& path) {
    // Standard input skips the kind and size checks below, so a terminal is accepted here, and its
    // descriptor is left open for the process.
    if (path == "-") return ReadAll(STDIN_FILENO, "-");
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw TRunFailure("cannot read " + Quoted(path) + ": " + std::strerror(errno));
    // Closes the descriptor on each way out from here, the throws included.
    struct TClose {
        int Fd;
        ~TClose() { close(Fd); }
    } closer{fd};
    struct stat info {};
    if (fstat(fd, &info) != 0) throw TRunFailure("cannot read " + Quoted(path) + ": " + std::strerror(errno));
    if (S_ISDIR(info.st_mode)) throw TRunFailure("cannot read " + Quoted(path) + ": it is a directory, not a file");
    // A pipe is read to its end; a device (a terminal, /dev/zero) is no
    // document and might never end.
    if (!S_ISREG(info.st_mode) && !S_ISFIFO(info.st_mode))
        throw TRunFailure("cannot read " + Quoted(path) + ": it is a device, not a file");
    // Refuses by the recorded size first, which spares reading a large file up to the limit;
    // ReadAll still checks as it reads.
    if (S_ISREG(info.st_mode) && info.st_size > MaxDocumentLength) throw TRunFailure(TooLarge(path));
    std::string bytes = ReadAll(fd, path);
    return bytes;
}

std::optional<TGivenDocument> GivenDocument(const TParsedOptions& options) {
    const auto file = options.Value("document");
    const auto text = options.Value("text");
    if (file && text) throw TUsageError("give either --document or --text, not both");
    if (file) return TGivenDocument{ReadDocumentFile(*file), *file == "-" ? "standard input" : "file " + *file};
    if (text) return TGivenDocument{*text, "text"};
    return std::nullopt;
}

TDocumentSource ResolveDocument(std::optional<TGivenDocument> given, const std::optional<std::string>& search,
                                const SearchSettings& settings, TRandomSource& random) {
    TDocumentSource source;
    if (given) {
        source.Document = std::move(given->Text);
        source.Description = std::move(given->Description);
    } else {
        // The random source is drawn from on this branch alone, so with a given document its state
        // stays as the caller left it.
        const auto generated = CreateSearchSpace(GeneratorArguments(settings), random);
        source.Document = generated.Document;
        source.SearchString = generated.Model;
        source.Description = "generated";
        source.Generated = true;
        // Taken from the generator's own result, so the position belongs to the generated model
        // even when `search` replaces the search string below.
        source.TargetPosition = GroundTruthOf(generated, GeneratorArguments(settings)).Target.Position;
    }
    if (search) source.SearchString = *search;
    // Comes before the empty checks, so that a missing --search is reported as missing and not as
    // an empty search string.
    if (!source.Generated && !search) throw TUsageError("--search is required with --document or --text");
    if (source.Document.empty()) throw TUsageError("the document is empty");
    if (source.SearchString.empty()) throw TUsageError("the search string is empty");
    return source;
}

}  // namespace lexidrift::front
