#pragma once
// The settings as command-line flags: one table that names every setting,
// its choices, its check and its help, and from which the commands' parsers,
// their --help, the reproduction headers and the Python module's keyword
// arguments are all built. The ranges and defaults in the help come from the
// settings' own checks (EditCheckOf) and from a default SearchSettings, so
// they cannot drift from what the options window does.
//
// Windowless: this part builds into lexidrift_cli_flags, which has no Qt.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/OptionParser.h"
#include "settings/Settings.h"

namespace lexidrift::cli {

// A refused settings value. what() is "--FLAG: MESSAGE", as the command line
// prints it; Message is the options window's own warning text.
class TFlagError : public TUsageError {
public:
    TFlagError(std::string flag, std::string message)
        : TUsageError("--" + flag + ": " + message), Flag(std::move(flag)), Message(std::move(message)) {}
    std::string Flag;
    std::string Message;
};

// One name of a choice and the enumerator it stands for.
struct TChoiceName {
    const char* Name;
    int Value;
};

// One table per choice, in the order the help lists them.
inline constexpr TChoiceName NetworkChoices[] = {{"full", nkFullyConnected}, {"lattice", nkLattice}};
inline constexpr TChoiceName RecruitmentChoices[] = {
    {"passive", rmPassiveDiffusion}, {"active", rmActiveRecruitment}, {"combination", rmCombination}};
inline constexpr TChoiceName ContextChoices[] = {{"none", cmNone}, {"free", cmFree}, {"sensitive", cmSensitive}};
inline constexpr TChoiceName HaltingChoices[] = {{"strong", 0}, {"weak", 1}};
inline constexpr TChoiceName TerminationChoices[] = {{"autodetect", tmAutoDetect},
                                                     {"steady-state", tmDefineSteadyState},
                                                     {"max-iterations", tmGoToMaxIterations},
                                                     {"continuous", tmRunContinuously}};
inline constexpr TChoiceName ParameterChoices[] = {{"average-activity", pvAverageActivity},
                                                   {"population", pvAgentPopulation},
                                                   {"search-space", pvSearchSpaceSize},
                                                   {"model-size", pvModelSize},
                                                   {"model-instantiation", pvModelInstantiation}};
inline constexpr TChoiceName GenerateChoices[] = {{"yes", 1}, {"no", 0}};

// The name of `value` in `choices`; nullptr when it has none.
const char* ChoiceName(std::span<const TChoiceName> choices, int value);

// The radius is set by a track bar, which holds only these values.
inline constexpr std::int32_t RadiusMinimum = 1;
inline constexpr std::int32_t RadiusMaximum = 50;

// Which commands take a flag: the network and halting settings, the
// search-space generator's, and the experiments' own.
enum class TFlagGroup { Network, Generator, Experiment };

struct TSettingFlag {
    enum TKind {
        Edit,    // an edit's text, checked as the options window checks it
        Choice,  // one name of `Choices`
        Radius,  // the track bar's integer
    };
    const char* Name;  // without "--"
    TFlagGroup Group;
    TKind Kind;
    const char* What;               // the help's start: what the setting does
    const char* ValueName = "";     // "N", "PERCENT", "X" for an edit
    TSettingEdit SettingEdit = {};  // Kind Edit: the edit and with it the check
    const char* Note = nullptr;     // a rule beyond the range, for the help
    std::span<const TChoiceName> Choices = {};                // Kind Choice
    int (*GetChoice)(const SearchSettings&) = nullptr;        // Kind Choice
    void (*SetChoice)(SearchSettings&, int value) = nullptr;  // Kind Choice
};

// Every settings flag, in the order of the options window.
std::span<const TSettingFlag> SettingFlags();
// nullptr for a name that is no settings flag.
const TSettingFlag* FindSettingFlag(std::string_view name);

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

// --seed: the raw 32-bit state of the random generator, decimal or
// hexadecimal after 0x. Throws TUsageError.
std::uint32_t ParseSeed(const std::string& text);
// The desktop application's state when its first run starts.
std::uint32_t DefaultSeed();
// --seed if given, else DefaultSeed().
std::uint32_t StartingSeed(const TParsedOptions& options);

}  // namespace lexidrift::cli
