#pragma once
// The command line's options: one table per command, from which both the
// parser and the usage text are built, and the settings flags that mirror the
// settings record with the same texts and the same checks as the options
// window's edits.

#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "options/Settings.h"

namespace lexidrift::cli {

// Bad usage: reported as one line on stderr, exit code 2.
class TUsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A run that failed (an unreadable file, an experiment error): exit code 1.
class TRunFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr int ExitOk = 0;
inline constexpr int ExitFailure = 1;
inline constexpr int ExitUsage = 2;

struct TOptionSpec {
    const char* Name;       // without the leading "--"
    const char* ValueName;  // nullptr for a switch without value
    const char* Help;
};

// The options as given, in command-line order (order matters for the
// threshold / steady-state checks, as it does in the window).
struct TParsedOptions {
    std::vector<std::pair<std::string, std::string>> Given;
    bool Help = false;

    bool Has(const std::string& name) const;
    std::optional<std::string> Value(const std::string& name) const;
};

// Parses `args` (without the program and command names) against the table.
TParsedOptions ParseOptions(const std::vector<std::string>& args, const std::vector<TOptionSpec>& table);

void PrintUsage(std::ostream& out, const std::string& synopsis, const std::string& description,
                const std::vector<TOptionSpec>& table);

// Option groups shared by the commands.
std::vector<TOptionSpec> NetworkOptions();      // network, recruitment, context, halting, termination
std::vector<TOptionSpec> GeneratorOptions();    // search-space-size, model-size, ...
std::vector<TOptionSpec> DocumentOptions();     // document, text, search
std::vector<TOptionSpec> Join(std::initializer_list<std::vector<TOptionSpec>> groups);

// Applies every settings flag present in `options` to `settings`, in
// command-line order, each checked as the options window checks its edit;
// a refused value raises TUsageError naming the flag.
void ApplySettingsFlags(const TParsedOptions& options, SearchSettings& settings);

// Every setting as text, in a fixed order, for reproduction headers.
std::vector<std::pair<std::string, std::string>> DescribeSettings(const SearchSettings& settings);

// The seed state at the start: --seed N (decimal, or hexadecimal after 0x)
// sets the raw 32-bit state; the default is the desktop application's state
// when its first run starts.
std::uint32_t StartingSeed(const TParsedOptions& options);
std::uint32_t DefaultSeed();

// Reads a file as bytes, one character per byte.
std::string ReadDocumentFile(const std::string& path);

// Positive integer option (e.g. --limit).
std::optional<std::int64_t> PositiveIntOption(const TParsedOptions& options, const std::string& name);

}  // namespace lexidrift::cli
