/*
 * Turns command-line text into SearchSettings fields and back, driven by one static table. A row
 * carries either an edit identifier or a getter and setter pair, and the functions below switch on
 * the row's kind to list, print or store a value. Text goes in through ApplySettingFlag, which
 * runs the options window's check against a small windowless TEditWindow and turns a refusal into
 * TFlagError. Text comes out through FlagValue, which the defaults, the help and DescribeSettings
 * share. A check may change more than the edit it is called for, so flags have to be applied in
 * the order they were given. The seed functions at the end do not use the table.
 */
#include "cli/SettingsFlags.h"

#include <charconv>
#include <stdexcept>

#include "common/Random.h"
#include "settings/Checks.h"

namespace lexidrift::cli {

namespace {

using E = TSettingEdit;
using G = TFlagGroup;
using K = TSettingFlag;

// In the order of the reproduction headers.
const TSettingFlag Flags[] = {
    {.Name = "network", .Group = G::Network, .Kind = K::Choice, .What = "network kind", .Choices = NetworkChoices,
     .GetChoice = [](const SearchSettings& s) -> int { return s.NetworkKind; },
     .SetChoice = [](SearchSettings& s, int v) { s.NetworkKind = static_cast<TNetworkKind>(v); }},
    {.Name = "population", .Group = G::Network, .Kind = K::Edit, .What = "agents of a fully connected network",
     .ValueName = "N", .SettingEdit = E::EPopulation},
    {.Name = "lattice-width", .Group = G::Network, .Kind = K::Edit, .What = "agents per lattice row",
     .ValueName = "W", .SettingEdit = E::ELWidth},
    {.Name = "lattice-height", .Group = G::Network, .Kind = K::Edit, .What = "lattice rows", .ValueName = "H",
     .SettingEdit = E::ELHeight},
    {.Name = "radius", .Group = G::Network, .Kind = K::Radius, .What = "lattice diffusion radius",
     .ValueName = "R"},
    {.Name = "recruitment", .Group = G::Network, .Kind = K::Choice, .What = "agent kind",
     .Choices = RecruitmentChoices,
     .GetChoice = [](const SearchSettings& s) -> int { return s.RecruitmentMode; },
     .SetChoice = [](SearchSettings& s, int v) { s.RecruitmentMode = static_cast<TRecruitmentMode>(v); }},
    {.Name = "context", .Group = G::Network, .Kind = K::Choice, .What = "context sensitivity",
     .Choices = ContextChoices, .GetChoice = [](const SearchSettings& s) -> int { return s.ContextMode; },
     .SetChoice = [](SearchSettings& s, int v) { s.ContextMode = static_cast<TContextMode>(v); }},
    {.Name = "halting", .Group = G::Network, .Kind = K::Choice,
     .What = "watch the largest cluster or all activity", .Choices = HaltingChoices,
     .GetChoice = [](const SearchSettings& s) -> int { return s.WeakHalting ? 1 : 0; },
     .SetChoice = [](SearchSettings& s, int v) { s.WeakHalting = v != 0; }},
    {.Name = "termination", .Group = G::Network, .Kind = K::Choice, .What = "stop rule",
     .Choices = TerminationChoices, .GetChoice = [](const SearchSettings& s) -> int { return s.TerminationMode; },
     .SetChoice = [](SearchSettings& s, int v) { s.TerminationMode = static_cast<TTerminationMode>(v); }},
    {.Name = "threshold", .Group = G::Network, .Kind = K::Edit, .What = "halting threshold in percent",
     .ValueName = "PERCENT", .SettingEdit = E::EThresh, .Note = "raises a lower steady state to itself"},
    {.Name = "noise-tolerance", .Group = G::Network, .Kind = K::Edit,
     .What = "halting and convergence tolerance in percent", .ValueName = "PERCENT", .SettingEdit = E::ENTolerance},
    {.Name = "steady-state", .Group = G::Network, .Kind = K::Edit, .What = "manual steady state in percent",
     .ValueName = "PERCENT", .SettingEdit = E::ESteadyState, .Note = "not below the threshold"},
    {.Name = "max-iterations", .Group = G::Network, .Kind = K::Edit, .What = "iterations of a max-iterations run",
     .ValueName = "N", .SettingEdit = E::Edit1},
    {.Name = "experiment-max-iterations", .Group = G::Experiment, .Kind = K::Edit, .What = "iterations per trial",
     .ValueName = "N", .SettingEdit = E::EMaxIterations},
    {.Name = "trials", .Group = G::Experiment, .Kind = K::Edit, .What = "trials averaged per point",
     .ValueName = "N", .SettingEdit = E::ETrials},
    {.Name = "parameter", .Group = G::Experiment, .Kind = K::Choice, .What = "what the experiment varies",
     .Choices = ParameterChoices, .GetChoice = [](const SearchSettings& s) -> int { return s.ParameterToVary; },
     .SetChoice = [](SearchSettings& s, int v) { s.ParameterToVary = static_cast<TParameterToVary>(v); }},
    {.Name = "generate", .Group = G::Experiment, .Kind = K::Choice,
     .What = "generate the search space for every trial", .Note = "no with --document or --text",
     .Choices = GenerateChoices, .GetChoice = [](const SearchSettings& s) -> int { return s.GenerateSearchSpace; },
     .SetChoice = [](SearchSettings& s, int v) { s.GenerateSearchSpace = v != 0; }},
    {.Name = "search-space-size", .Group = G::Generator, .Kind = K::Edit, .What = "generated document size",
     .ValueName = "N", .SettingEdit = E::ESearchSpace},
    {.Name = "model-size", .Group = G::Generator, .Kind = K::Edit, .What = "generated search string length",
     .ValueName = "N", .SettingEdit = E::EModelSize},
    {.Name = "model-instantiation", .Group = G::Generator, .Kind = K::Edit,
     .What = "share of the model kept in the target", .ValueName = "X", .SettingEdit = E::EModelInstantiation},
    {.Name = "noise-level", .Group = G::Generator, .Kind = K::Edit,
     .What = "share of the model kept in each distractor", .ValueName = "X", .SettingEdit = E::ENoiseLevel},
    {.Name = "noise-frequency", .Group = G::Generator, .Kind = K::Edit,
     .What = "share of blocks that are distractors", .ValueName = "X", .SettingEdit = E::ENoiseFreq},
};

// The separator goes in only once something has been written, so two choices give "full|lattice"
// and an empty span gives an empty string.
std::string Names(std::span<const TChoiceName> choices) {
    std::string names;
    for (const auto& c : choices) {
        if (!names.empty()) names += '|';
        names += c.Name;
    }
    return names;
}

// The command line plays the options window: the warning becomes the error.
class TFlagWindow : public TEditWindow {
public:
    // Keeps a reference, so whatever a check writes through the window lands in the caller's
    // settings, which must outlive this object.
    explicit TFlagWindow(SearchSettings& settings) : Settings(settings) {}
    // Reads the settings at the moment of the call, so a check sees the text that ApplySettingFlag
    // stored just before it.
    std::string EditText(TSettingEdit edit) const override { return SettingText(Settings, edit); }
    void SetEditText(TSettingEdit edit, const std::string& text) override { SettingText(Settings, edit) = text; }
    void ShowNormal() override {}
    void FocusEdit(TSettingEdit) override {}
    // A later warning replaces an earlier one; ApplySettingFlag reads the text after a failed
    // check.
    void ShowWarning(const std::string& message) override { Warning = message; }

    SearchSettings& Settings;
    std::string Warning;
};

}  // namespace

// A nullptr result has to be handled by the caller before it makes a string of it; FlagValue
// prints the number instead.
const char* ChoiceName(std::span<const TChoiceName> choices, int value) {
    for (const auto& c : choices)
        if (c.Value == value) return c.Name;
    return nullptr;
}

// The span views the static table, so rows and pointers to them stay valid for the whole run.
std::span<const TSettingFlag> SettingFlags() { return Flags; }

// The match is exact and case-sensitive, and the name comes without its dashes. ApplySettingsFlags
// relies on the nullptr to pass over options that are not settings.
const TSettingFlag* FindSettingFlag(std::string_view name) {
    for (const auto& f : Flags)
        if (name == f.Name) return &f;
    return nullptr;
}

// The radius row takes the second branch together with the edits, so its value name comes from the
// table as well.
std::string FlagValueName(const TSettingFlag& flag) {
    return flag.Kind == K::Choice ? Names(flag.Choices) : flag.ValueName;
}

// Choices and the radius are answered by the first switch, the radius as "1..50". Only edits go on
// to the second switch, which takes the limits from the check itself, so a changed check changes
// the help too.
std::string FlagRange(const TSettingFlag& flag) {
    switch (flag.Kind) {
        case K::Choice: return Names(flag.Choices);
        case K::Radius: return std::to_string(RadiusMinimum) + ".." + std::to_string(RadiusMaximum);
        case K::Edit: break;
    }
    const TEditCheck check = EditCheckOf(flag.SettingEdit);
    switch (check.Kind) {
        case TEditCheck::Integer: return std::to_string(check.IntMin) + ".." + std::to_string(check.IntMax);
        case TEditCheck::Real: return FormatGeneral(check.RealMin, 4) + ".." + FormatGeneral(check.RealMax, 4);
        case TEditCheck::None: break;
    }
    // Reached by an edit without a range check. ApplySettingFlag still insists on an integer for
    // such an edit, so the two have to change together.
    return "any integer";
}

// Edits are held as text and come back just as stored, with no reformatting here.
std::string FlagValue(const TSettingFlag& flag, const SearchSettings& settings) {
    switch (flag.Kind) {
        case K::Edit: return SettingText(settings, flag.SettingEdit);
        case K::Radius: return std::to_string(settings.Radius);
        case K::Choice: break;
    }
    const int value = flag.GetChoice(settings);
    const char* name = ChoiceName(flag.Choices, value);
    // A value that has no name in the table is printed as its number, since building a std::string
    // from a null pointer is undefined.
    return name ? name : std::to_string(value);
}

// Builds a new SearchSettings on each call, so the default follows that type's own initial values.
std::string FlagDefault(const TSettingFlag& flag) { return FlagValue(flag, SearchSettings{}); }

// A choice leaves its range out because OptionOf already shows the names as the value name, and
// they would appear twice. The note, where there is one, comes between the range and the default.
std::string FlagHelp(const TSettingFlag& flag) {
    std::string help = flag.What;
    if (flag.Kind != K::Choice) help += ", " + FlagRange(flag);
    if (flag.Note) help += std::string(", ") + flag.Note;
    return help + " (default " + FlagDefault(flag) + ")";
}

namespace {
TOptionSpec OptionOf(const TSettingFlag& flag) { return {flag.Name, FlagValueName(flag), FlagHelp(flag)}; }
}  // namespace

std::vector<TOptionSpec> SettingOptions(TFlagGroup group) {
    std::vector<TOptionSpec> options;
    for (const auto& f : Flags)
        if (f.Group == group) options.push_back(OptionOf(f));
    return options;
}

// An unknown name here is a mistake in the calling code and not in the user's input, hence
// std::logic_error and not TUsageError.
TOptionSpec SettingOption(std::string_view name) {
    const TSettingFlag* flag = FindSettingFlag(name);
    if (!flag) throw std::logic_error("no settings flag --" + std::string(name));
    return OptionOf(*flag);
}

// Choices and the radius are stored only after they pass. An edit is stored first and checked
// afterwards, so when TFlagError is thrown for an edit, the refused text has already been written
// to `settings`.
void ApplySettingFlag(const TSettingFlag& flag, const std::string& value, SearchSettings& settings) {
    switch (flag.Kind) {
        case K::Choice:
            // "lattice", for example, matches its row and SetChoice stores nkLattice; the return
            // then leaves the whole function, so the throw below is reached only when no name
            // fits.
            for (const auto& c : flag.Choices)
                if (value == c.Name) return flag.SetChoice(settings, c.Value);
            throw TFlagError(flag.Name, Quoted(value) + " is not one of " + Names(flag.Choices));
        case K::Radius: {
            // The track bar takes no text; the edits' messages say what fits.
            const auto r = TryParseInt(value);
            // Text that is no integer gets one message, and an integer outside the limits, such as
            // 0 or 51, gets the other.
            if (!r) throw TFlagError(flag.Name, IntegerMessage(RadiusMinimum, RadiusMaximum));
            if (*r < RadiusMinimum || *r > RadiusMaximum)
                throw TFlagError(flag.Name, RangeMessage(std::to_string(RadiusMinimum), std::to_string(RadiusMaximum)));
            settings.Radius = *r;
            return;
        }
        case K::Edit: break;
    }
    TFlagWindow window(settings);
    // The check takes its text from the window, which reads `settings`, so the value must be in
    // place before the check runs.
    SettingText(settings, flag.SettingEdit) = value;
    bool passed;
    try {
        passed = CheckEditOnExit(window, settings, flag.SettingEdit);
    } catch (const EConvertError& e) {
        // Conversion errors are rethrown under the flag's name, so callers handle them like any
        // other refused value.
        throw TFlagError(flag.Name, e.what());
    }
    if (!passed) throw TFlagError(flag.Name, window.Warning);
    // The noise tolerance has no check in the window; a run would meet a bad
    // text only at its start, so it is refused here.
    if (EditCheckOf(flag.SettingEdit).Kind == TEditCheck::None && !TryParseInt(value))
        throw TFlagError(flag.Name, Quoted(value) + " is not a valid integer value");
}

// Names without a table row, such as "seed", are skipped and left to whoever reads them. The order
// matters between related settings: a threshold raises a lower steady state, while a steady state
// given afterwards is checked against that threshold.
void ApplySettingsFlags(const TParsedOptions& options, SearchSettings& settings) {
    for (const auto& [name, value] : options.Given)
        if (const TSettingFlag* flag = FindSettingFlag(name)) ApplySettingFlag(*flag, value, settings);
}

// Covers the whole table, including settings that the chosen modes do not use. The names have no
// dashes.
std::vector<std::pair<std::string, std::string>> DescribeSettings(const SearchSettings& settings) {
    std::vector<std::pair<std::string, std::string>> described;
    for (const auto& f : Flags) described.emplace_back(f.Name, FlagValue(f, settings));
    return described;
}

std::uint32_t ParseSeed(const std::string& text) {
    // Needs at least one digit after the prefix. A bare "0x" therefore counts as decimal and is
    // refused because of its 'x'.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = hex ? text.substr(2) : text;
    const char* allowed = hex ? "0123456789abcdefABCDEF" : "0123456789";
    // Throws on every call, so the code after a call to it runs only for accepted text.
    const auto refuse = [&] {
        throw TUsageError("--seed: " + Quoted(text) + " is not a seed (decimal, or hexadecimal after 0x)");
    };
    // Rules out signs, spaces and stray letters before the conversion. Leading zeros are allowed,
    // so "007" gives 7.
    if (digits.empty() || digits.find_first_not_of(allowed) != std::string::npos) refuse();
    std::uint32_t value = 0;
    const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, hex ? 16 : 10);
    // The digits are well formed but too large, which deserves its own message: 4294967295 is the
    // last decimal that fits, and 4294967296 ends here.
    if (ec == std::errc::result_out_of_range) throw TUsageError("--seed: " + Quoted(text) + " does not fit 32 bits");
    if (ec != std::errc() || ptr != digits.data() + digits.size()) refuse();
    return value;
}

// Starts the generator at state 0, moves it on by StartupPaletteDraws and returns the state
// reached, so the result is the same on every call.
std::uint32_t DefaultSeed() {
    TRandomSource r(0);
    r.Skip(StartupPaletteDraws);
    return r.State();
}

// Only a missing option selects the default; a given seed of 0 is used as it is.
std::uint32_t StartingSeed(const TParsedOptions& options) {
    const auto text = options.Value("seed");
    return text ? ParseSeed(*text) : DefaultSeed();
}

}  // namespace lexidrift::cli
