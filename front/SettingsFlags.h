#pragma once
// The settings as command-line flags and keyword arguments, built from the
// one table of the settings (settings/SettingTable.h): the commands' parsers,
// their --help, the reproduction headers and the Python module's keyword
// arguments and docstrings. The ranges and defaults in the help come from the
// settings' own checks (EditCheckOf) and from a default SearchSettings, so
// they cannot drift from what the options window does.
//

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "front/OptionParser.h"
#include "settings/SettingTable.h"

namespace lexidrift::front {

// A refused settings value. what() is "--FLAG: MESSAGE", as the command line
// prints it; Message is the options window's own warning text.
class TFlagError : public TUsageError {
public:
    TFlagError(std::string flag, std::string message)
        : TUsageError("--" + flag + ": " + message), Flag(std::move(flag)), Message(std::move(message)) {}
    std::string Flag;
    std::string Message;
};

// "full|lattice".
std::string ChoiceNames(std::span<const TChoiceName> choices);
// The value that `text` names; throws TFlagError naming `flag`.
int ReadChoice(const char* flag, std::span<const TChoiceName> choices, const std::string& text);

// For the help: "full|lattice" or the edit's value name.
std::string FlagValueName(const TSettingFlag& flag);
// The range as the check allows it: "1..32768", "0..1", "any integer",
// "full|lattice".
std::string FlagRange(const TSettingFlag& flag);
// The value of the flag in `settings` as its text ("10000", "lattice").
std::string FlagValue(const TSettingFlag& flag, const SearchSettings& settings);
// The default: FlagValue of a default SearchSettings.
std::string FlagDefault(const TSettingFlag& flag);
// "agents of a fully connected network, 1..32768 (default 10000)".
std::string FlagHelp(const TSettingFlag& flag);

// The options of a group, for a command's table.
std::vector<TOptionSpec> SettingOptions(TFlagGroup group);
// The option of one settings flag (a name of SettingFlags()).
TOptionSpec SettingOption(std::string_view name);
inline std::vector<TOptionSpec> NetworkOptions() { return SettingOptions(TFlagGroup::Network); }
inline std::vector<TOptionSpec> GeneratorOptions() { return SettingOptions(TFlagGroup::Generator); }

// Sets one flag's value in `settings`, checked as the options window checks
// the edit when it is left (the threshold may pull the steady state up);
// throws TFlagError. Call it in command-line order.
void ApplySettingFlag(const TSettingFlag& flag, const std::string& value, SearchSettings& settings);

// Applies every settings flag present in `options`, in command-line order.
void ApplySettingsFlags(const TParsedOptions& options, SearchSettings& settings);

// Every setting as text, in the table's order, for reproduction headers.
std::vector<std::pair<std::string, std::string>> DescribeSettings(const SearchSettings& settings);

// --seed, for every command's table and the module's docstrings.
TOptionSpec SeedOption();

// --seed: the raw 32-bit state of the random generator, decimal or
// hexadecimal after 0x. Throws TUsageError.
std::uint32_t ParseSeed(const std::string& text);
// A seed given as a number (from Python), refused as its text would be.
std::uint32_t SeedOfNumber(std::int64_t value);
// Refuses the seed `text`: not a seed, or (`tooLarge`) beyond 32 bits.
[[noreturn]] void RefuseSeed(const std::string& text, bool tooLarge);
// The desktop application's state when its first run starts.
std::uint32_t DefaultSeed();
// --seed if given, else DefaultSeed().
std::uint32_t StartingSeed(const TParsedOptions& options);

}  // namespace lexidrift::front
