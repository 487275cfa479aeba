/*
 * Turns the settings table into option texts and checks option texts back into a SearchSettings. A
 * flag's kind picks the path: choices map names to numbers, the radius is held to its own bounds,
 * and edits go through CheckEditOnExit, with TFlagWindow standing in for the options window.
 * ApplySettingsFlags keeps the order in which options were given, because checking one edit may
 * change another setting. A refused value leaves as a TFlagError, a refused seed as a plain
 * TUsageError. The seed functions at the end yield a 32-bit generator state and touch no settings.
 */
#include "front/SettingsFlags.h"

#include <charconv>
#include <stdexcept>

#include "common/Random.h"
#include "settings/Checks.h"

namespace lexidrift::front {

namespace {

using K = TSettingFlag;

}  // namespace

std::string ChoiceNames(std::span<const TChoiceName> choices) {
    std::string names;
    for (const auto& c : choices) {
        if (!names.empty()) names += '|';
        names += c.Name;
    }
    return names;
}

// The match is exact and case-sensitive, so "Lattice" does not select "lattice"; the error lists
// the accepted names.
int ReadChoice(const char* flag, std::span<const TChoiceName> choices, const std::string& text) {
    for (const auto& c : choices)
        if (text == c.Name) return c.Value;
    throw TFlagError(flag, Quoted(text) + " is not one of " + ChoiceNames(choices));
}

namespace {

// The command line plays the options window: the warning becomes the error.
class TFlagWindow : public TEditWindow {
public:
    // Keeps a reference, so the check's edits land directly in the caller's settings, which must
    // outlive the window.
    explicit TFlagWindow(SearchSettings& settings) : Settings(settings) {}
    std::string EditText(TSettingEdit edit) const override { return SettingText(Settings, edit); }
    void SetEditText(TSettingEdit edit, const std::string& text) override { SettingText(Settings, edit) = text; }
    void ShowNormal() override {}
    void FocusEdit(TSettingEdit) override {}
    // Only stored here; ApplySettingFlag throws it once the check has reported failure.
    void ShowWarning(const std::string& message) override { Warning = message; }

    SearchSettings& Settings;
    std::string Warning;
};

}  // namespace

std::string FlagValueName(const TSettingFlag& flag) {
    return flag.Kind == K::Choice ? ChoiceNames(flag.Choices) : flag.ValueName;
}

std::string FlagRange(const TSettingFlag& flag) {
    switch (flag.Kind) {
        case K::Choice: return ChoiceNames(flag.Choices);
        case K::Radius: return std::to_string(RadiusMinimum) + ".." + std::to_string(RadiusMaximum);
        case K::Edit: break;
    }
    // Only edits get this far; the other two kinds have returned above.
    const TEditCheck check = EditCheckOf(flag.SettingEdit);
    switch (check.Kind) {
        case TEditCheck::Integer: return std::to_string(check.IntMin) + ".." + std::to_string(check.IntMax);
        case TEditCheck::Real: return FormatGeneral(check.RealMin, 4) + ".." + FormatGeneral(check.RealMax, 4);
        case TEditCheck::None: break;
    }
    // An edit without a check still has to be an integer, which ApplySettingFlag enforces for the
    // same kind.
    return "any integer";
}

std::string FlagValue(const TSettingFlag& flag, const SearchSettings& settings) {
    switch (flag.Kind) {
        case K::Edit: return SettingText(settings, flag.SettingEdit);
        case K::Radius: return std::to_string(settings.Radius);
        case K::Choice: break;
    }
    const int value = flag.GetChoice(settings);
    const char* name = ChoiceName(flag.Choices, value);
    // A value that has no name in the table is shown as its number rather than failing.
    return name ? name : std::to_string(value);
}

std::string FlagDefault(const TSettingFlag& flag) { return FlagValue(flag, SearchSettings{}); }

std::string FlagHelp(const TSettingFlag& flag) {
    std::string help = flag.What;
    // A choice's names already stand in the option's value name, so repeating them as a range
    // would add nothing.
    if (flag.Kind != K::Choice) help += ", " + FlagRange(flag);
    if (flag.Note) help += std::string(", ") + flag.Note;
    return help + " (default " + FlagDefault(flag) + ")";
}

namespace {
TOptionSpec OptionOf(const TSettingFlag& flag) { return {flag.Name, FlagValueName(flag), FlagHelp(flag)}; }
}  // namespace

std::vector<TOptionSpec> SettingOptions(TFlagGroup group) {
    std::vector<TOptionSpec> options;
    for (const auto& f : SettingFlags())
        if (f.Group == group) options.push_back(OptionOf(f));
    return options;
}

TOptionSpec SettingOption(std::string_view name) {
    const TSettingFlag* flag = FindSettingFlag(name);
    // A missing name is a mistake in the calling code, not in the user's input, hence a
    // logic_error instead of a TUsageError.
    if (!flag) throw std::logic_error("no settings flag --" + std::string(name));
    return OptionOf(*flag);
}

void ApplySettingFlag(const TSettingFlag& flag, const std::string& value, SearchSettings& settings) {
    switch (flag.Kind) {
        case K::Choice:
            return flag.SetChoice(settings, ReadChoice(flag.Name, flag.Choices, value));
        case K::Radius: {
            // The track bar takes no text; the edits' messages say what fits.
            const auto r = TryParseInt(value);
            // Text that is no integer and an integer out of bounds get different messages;
            // settings.Radius is written only after both tests pass.
            if (!r) throw TFlagError(flag.Name, IntegerMessage(RadiusMinimum, RadiusMaximum));
            if (*r < RadiusMinimum || *r > RadiusMaximum)
                throw TFlagError(flag.Name, RangeMessage(std::to_string(RadiusMinimum), std::to_string(RadiusMaximum)));
            settings.Radius = *r;
            return;
        }
        case K::Edit: break;
    }
    TFlagWindow window(settings);
    // The text has to be in the settings before the check, since the window reads its edits from
    // there.
    SettingText(settings, flag.SettingEdit) = value;
    bool passed;
    try {
        // A check can refuse in two ways: by throwing EConvertError, or by returning false with
        // its message left in the window. Both become a TFlagError naming the flag.
        passed = CheckEditOnExit(window, settings, flag.SettingEdit);
    } catch (const EConvertError& e) {
        throw TFlagError(flag.Name, e.what());
    }
    if (!passed) throw TFlagError(flag.Name, window.Warning);
    // The noise tolerance has no check in the window; a run would meet a bad
    // text only at its start, so it is refused here.
    if (EditCheckOf(flag.SettingEdit).Kind == TEditCheck::None && !TryParseInt(value))
        throw TFlagError(flag.Name, Quoted(value) + " is not a valid integer value");
}

void ApplySettingsFlags(const TParsedOptions& options, SearchSettings& settings) {
    // Options that are no settings flags, such as the seed, are passed over here and left to their
    // own readers.
    for (const auto& [name, value] : options.Given)
        if (const TSettingFlag* flag = FindSettingFlag(name)) ApplySettingFlag(*flag, value, settings);
}

std::vector<std::pair<std::string, std::string>> DescribeSettings(const SearchSettings& settings) {
    std::vector<std::pair<std::string, std::string>> described;
    for (const auto& f : SettingFlags()) described.emplace_back(f.Name, FlagValue(f, settings));
    return described;
}

TOptionSpec SeedOption() {
    return {"seed", "N", "starting random state, decimal or 0x hex (default: the desktop's first-run state)"};
}

void RefuseSeed(const std::string& text, bool tooLarge) {
    if (tooLarge) throw TUsageError("--seed: " + Quoted(text) + " does not fit 32 bits");
    throw TUsageError("--seed: " + Quoted(text) + " is not a seed (decimal, or hexadecimal after 0x)");
}

std::uint32_t ParseSeed(const std::string& text) {
    // More than two characters are required, so a bare "0x" counts as decimal and is refused for
    // its x. "0x1F" leaves the digits "1F" and gives 31.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = hex ? text.substr(2) : text;
    const char* allowed = hex ? "0123456789abcdefABCDEF" : "0123456789";
    // Checking the characters first refuses signs, spaces and trailing text with one message.
    if (digits.empty() || digits.find_first_not_of(allowed) != std::string::npos) RefuseSeed(text, false);
    std::uint32_t value = 0;
    const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, hex ? 16 : 10);
    // 4294967296 has valid digits but needs 33 bits, so it gets the message about size.
    if (ec == std::errc::result_out_of_range) RefuseSeed(text, true);
    if (ec != std::errc() || ptr != digits.data() + digits.size()) RefuseSeed(text, false);
    return value;
}

std::uint32_t SeedOfNumber(std::int64_t value) {
    // Negative numbers are refused as no seed, as the text "-1" would be; numbers above 4294967295
    // are refused as too large.
    if (value < 0 || value > 0xFFFFFFFFll) RefuseSeed(std::to_string(value), value > 0);
    return static_cast<std::uint32_t>(value);
}

std::uint32_t DefaultSeed() {
    TRandomSource r(0);
    // The state is reached by advancing a local generator from 0, so asking for the default draws
    // nothing from any other generator.
    r.Skip(StartupPaletteDraws);
    return r.State();
}

std::uint32_t StartingSeed(const TParsedOptions& options) {
    const auto text = options.Value("seed");
    return text ? ParseSeed(*text) : DefaultSeed();
}

}  // namespace lexidrift::front
