#pragma once
// The command line's generic option parser: a table of options per command,
// from which both the parser and the usage text are built. It keeps the
// options in command-line order, because the settings are checked in that
// order, as the window checks its edits one after the other.
//
// Rules: "--name VALUE" and "--name=VALUE" for every option with a value; a
// separate value that starts with "--" is refused as missing (so "--trace
// --json" does not write a file named "--json"), while "-1" or "-" are
// values; "--name=--x" gives a value that starts with "--" on purpose.

#include <cstdint>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lexidrift::front {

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
    // `valueName` nullptr (or "") for a switch without value.
    TOptionSpec(std::string name, const char* valueName, std::string help)
        : Name(std::move(name)), ValueName(valueName ? valueName : ""), Help(std::move(help)) {}
    TOptionSpec(std::string name, std::string valueName, std::string help)
        : Name(std::move(name)), ValueName(std::move(valueName)), Help(std::move(help)) {}

    std::string Name;       // without the leading "--"
    std::string ValueName;  // empty for a switch without value
    std::string Help;
};

// The options as given, in command-line order (order matters for the
// threshold / steady-state checks, as it does in the window).
struct TParsedOptions {
    std::vector<std::pair<std::string, std::string>> Given;
    bool Help = false;

    bool Has(const std::string& name) const;
    // The last value given for `name`.
    std::optional<std::string> Value(const std::string& name) const;
};

// Parses `args` (without the program and command names) against the table.
TParsedOptions ParseOptions(const std::vector<std::string>& args, const std::vector<TOptionSpec>& table);

void PrintUsage(std::ostream& out, const std::string& synopsis, const std::string& description,
                const std::vector<TOptionSpec>& table);

std::vector<TOptionSpec> Join(std::initializer_list<std::vector<TOptionSpec>> groups);

// A user's text for an error line: in single quotes, with control bytes,
// DEL, quotes and backslashes escaped, so that it cannot disturb the
// terminal or hide where it ends.
std::string Quoted(std::string_view text);
// The same escapes without the quotes, for a text inside a fixed message.
std::string Escaped(std::string_view text);

// The counts of the command line and the module (--limit, --jobs, the
// shard's K and M) follow one rule: digits only (no sign, no spaces, no base
// prefix), between a minimum and a maximum. A count given as a number (from
// Python) is checked against the same bounds with the same messages.
struct TCountRule {
    std::int64_t Minimum = 1;
    std::int64_t Maximum = 2147483647;
};
inline constexpr TCountRule PositiveCount{1, 2147483647};
inline constexpr TCountRule NaturalCount{0, 2147483647};

// Throws TUsageError naming `flag`.
std::int64_t ReadCount(const std::string& flag, const std::string& text, TCountRule rule);
std::int64_t CheckCount(const std::string& flag, std::int64_t value, TCountRule rule);

// A count option (e.g. --limit), if given.
std::optional<std::int64_t> CountOption(const TParsedOptions& options, const std::string& name, TCountRule rule);

}  // namespace lexidrift::front
