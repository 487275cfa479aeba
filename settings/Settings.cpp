/*
 * Turns the text-held settings of the record into typed values, and those into the generator's
 * arguments or a network. A table with one row per edit ties the edit to its name, its text in the
 * record and its range, and the accessors look rows up by enumerator. The Try parsers return
 * nothing for a bad text; the strict reads built on them raise EConvertError instead, and
 * GeneratorArguments and CreateNetwork go through those. No conversion here applies the table's
 * ranges: a caller that wants them asks EditCheckOf. Nothing is kept between calls.
 */
#include "settings/Settings.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <string>

#include "engine/SDNLib.h"

namespace lexidrift {

namespace {
// Text is a pointer to member, so a row names a field of the record without holding any record;
// the two SettingText overloads apply it to the one they are given.
struct TEditInfo {
    TSettingEdit Edit;
    const char* Name;
    std::string SearchSettings::*Text;
    TEditCheck Check;
};

// Each helper fills the pair of bounds its Kind uses and leaves the other pair at 0, where it
// means nothing.
constexpr TEditCheck IntCheck(std::int32_t lo, std::int32_t hi) { return {TEditCheck::Integer, lo, hi, 0, 0}; }
constexpr TEditCheck RealCheck(float lo, float hi) { return {TEditCheck::Real, 0, 0, lo, hi}; }

// The rows must stand in the order of TSettingEdit: InfoOf indexes by the enumerator's value and
// does not compare the Edit column, so a row out of place would give one edit another's text and
// range. ENTolerance has the default check, Kind None, so it carries no range.
const TEditInfo EditTable[SettingEditCount] = {
    {TSettingEdit::EPopulation, "EPopulation", &SearchSettings::Population, IntCheck(1, 32768)},
    {TSettingEdit::ELWidth, "ELWidth", &SearchSettings::LatticeWidth, IntCheck(1, 200)},
    {TSettingEdit::ELHeight, "ELHeight", &SearchSettings::LatticeHeight, IntCheck(1, 200)},
    {TSettingEdit::EThresh, "EThresh", &SearchSettings::Threshold, IntCheck(1, 100)},
    {TSettingEdit::ENTolerance, "ENTolerance", &SearchSettings::NoiseTolerance, TEditCheck{}},
    {TSettingEdit::ESteadyState, "ESteadyState", &SearchSettings::SteadyState, IntCheck(1, 100)},
    {TSettingEdit::Edit1, "Edit1", &SearchSettings::MaxIterations, IntCheck(1, 1000)},
    {TSettingEdit::EMaxIterations, "EMaxIterations", &SearchSettings::ExperimentMaxIterations, IntCheck(1, 1000)},
    {TSettingEdit::ETrials, "ETrials", &SearchSettings::Trials, IntCheck(1, 10000)},
    {TSettingEdit::ESearchSpace, "ESearchSpace", &SearchSettings::SearchSpaceSize, IntCheck(1, 50000)},
    {TSettingEdit::EModelSize, "EModelSize", &SearchSettings::ModelSize, IntCheck(1, 1000)},
    {TSettingEdit::EModelInstantiation, "EModelInstantiation", &SearchSettings::ModelInstantiation, RealCheck(0, 1)},
    {TSettingEdit::ENoiseLevel, "ENoiseLevel", &SearchSettings::NoiseLevel, RealCheck(0, 1)},
    {TSettingEdit::ENoiseFreq, "ENoiseFreq", &SearchSettings::NoiseFrequency, RealCheck(0, 1)},
};

const TEditInfo& InfoOf(TSettingEdit edit) { return EditTable[static_cast<int>(edit)]; }

// The cast matters where char is signed: a byte above 127 would reach isxdigit as a negative
// number, which is undefined.
bool IsHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Whether a real's text, which the extended range cannot hold, is too small
// for it rather than too large: the power of ten of its first significant
// digit is negative. The texts are already known to be well formed.
bool IsBelowExtendedRange(const char* first, const char* last) {
    const char* p = first;
    if (p < last && (*p == '-' || *p == '+')) ++p;
    std::int64_t leadingPower = 0;  // power of ten of the first nonzero digit, before the exponent
    bool seenDigit = false, inFraction = false;
    std::int64_t integerDigits = 0, fractionZeros = 0;
    for (; p < last && *p != 'e' && *p != 'E'; ++p) {
        if (*p == '.') {
            inFraction = true;
            continue;
        }
        if (!inFraction) {
            // Leading zeros are not counted, so "0012" has two integer digits.
            if (seenDigit || *p != '0') ++integerDigits, seenDigit = true;
        } else if (!seenDigit) {
            if (*p == '0')
                ++fractionZeros;
            else
                seenDigit = true;
        }
    }
    // "120" has three integer digits, so its first digit stands for 10^2; "0.003" has two zeros
    // after the point, which gives -3.
    leadingPower = integerDigits > 0 ? integerDigits - 1 : -(fractionZeros + 1);
    std::int64_t exponent = 0;
    if (p < last) {
        ++p;
        bool negative = false;
        if (p < last && (*p == '-' || *p == '+')) negative = *p++ == '-';
        // The exponent stops growing once it reaches 1000000000, so a long run of digits cannot
        // overflow it, while its sign and rough size still decide the result.
        for (; p < last; ++p)
            if (exponent < 1000000000) exponent = exponent * 10 + (*p - '0');
        if (negative) exponent = -exponent;
    }
    // The sign of the sum is enough, because the only caller asks after the conversion went out of
    // range: 1e-5000 gives 0 - 5000, too small, and 1e5000 gives 5000, too large.
    return leadingPower + exponent < 0;
}
}  // namespace

// The reference leads into the record itself, so the caller can store any text through it; nothing
// is checked here.
std::string& SettingText(SearchSettings& settings, TSettingEdit edit) { return settings.*(InfoOf(edit).Text); }
const std::string& SettingText(const SearchSettings& settings, TSettingEdit edit) {
    return settings.*(InfoOf(edit).Text);
}
const char* SettingEditName(TSettingEdit edit) { return InfoOf(edit).Name; }
TEditCheck EditCheckOf(TSettingEdit edit) { return InfoOf(edit).Check; }

// Accepts leading spaces, one sign, then decimal digits or hex digits after "$", "x" or "0x": "
// -$10" is -16. Anything after the digits, even a space, refuses the text.
std::optional<std::int32_t> TryParseInt(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    bool hex = false;
    if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    // A sign or prefix with no digit behind it, as in "-" or "0x", is refused here, as is an empty
    // text; the loop below would leave the value at 0.
    if (i >= text.size()) return std::nullopt;
    // The negative side reaches one further, so -2147483648 is accepted and 2147483648 is not. The
    // limit is tested after each digit, which keeps the 64-bit value from overflowing however long
    // the text is.
    const std::uint64_t limit = negative ? 2147483648ull : 2147483647ull;
    std::uint64_t value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        unsigned digit;
        if (hex) {
            if (!IsHexDigit(c)) return std::nullopt;
            digit = static_cast<unsigned>(IsDigit(c) ? c - '0' : (std::tolower(static_cast<unsigned char>(c)) - 'a' + 10));
            value = value * 16 + digit;
        } else {
            if (!IsDigit(c)) return std::nullopt;
            digit = static_cast<unsigned>(c - '0');
            value = value * 10 + digit;
        }
        if (value > limit) return std::nullopt;
    }
    // Negated in 64 bits, since 2147483648 has no positive form in 32.
    const std::int64_t signedValue = negative ? -static_cast<std::int64_t>(value) : static_cast<std::int64_t>(value);
    return static_cast<std::int32_t>(signedValue);
}

// The text's shape is checked by hand before the conversion, which keeps out "inf" and "nan",
// forms that from_chars would take.
std::optional<float> TryParseReal(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    const std::size_t start = i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    // Counts digits on both sides of the point together, so "5." and ".5" pass and "." does not.
    std::size_t digits = 0;
    while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
    }
    if (digits == 0) return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        std::size_t expDigits = 0;
        while (i < text.size() && IsDigit(text[i])) ++i, ++expDigits;
        if (expDigits == 0) return std::nullopt;
    }
    if (i != text.size()) return std::nullopt;
    // Converted at extended precision, then rounded to single precision.
    // from_chars keeps "." as the decimal point whatever the process locale
    // (the desktop toolkit installs the user's, under which strtold would
    // stop at the "." of "0.7"); it takes no "+".
    const char* first = text.data() + start;
    const char* last = text.data() + text.size();
    if (*first == '+') ++first;
    long double wide = 0;
    const auto converted = std::from_chars(first, last, wide);
    // from_chars moves ptr past the whole number even when it is out of range, so this test can
    // come before the look at the error code.
    if (converted.ptr != last) return std::nullopt;
    if (converted.ec == std::errc::result_out_of_range) {
        // Out of even the extended range: a value too small for it is 0, as
        // converting at extended precision gives; one too large stays refused.
        if (!IsBelowExtendedRange(first, last)) return std::nullopt;
        wide = *first == '-' ? -0.0L : 0.0L;
    } else if (converted.ec != std::errc()) {
        return std::nullopt;
    }
    const float value = static_cast<float>(wide);
    // 1e39 fits extended precision but not float, whose largest value is about 3.4e38; it has
    // become infinite and is refused. A tiny one such as 1e-60 has become 0 and passes.
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

std::int32_t IntSetting(const std::string& text) {
    if (auto v = TryParseInt(text)) return *v;
    throw EConvertError("'" + text + "' is not a valid integer value");
}

float RealSetting(const std::string& text) {
    if (auto v = TryParseReal(text)) return *v;
    throw EConvertError("'" + text + "' is not a valid floating point value");
}

TGeneratorArguments GeneratorArguments(const SearchSettings& settings) {
    TGeneratorArguments a;
    // Keep these reads in this order: with both the noise level and the model size unreadable, the
    // noise level is the one reported.
    a.Instantiation = RealSetting(settings.ModelInstantiation);
    a.NoiseLevel = RealSetting(settings.NoiseLevel);
    a.NoiseFrequency = RealSetting(settings.NoiseFrequency);
    a.ModelSize = IntSetting(settings.ModelSize);
    a.SearchSpaceSize = IntSetting(settings.SearchSpaceSize);
    return a;
}

TNetworkChoice NetworkChoice(const SearchSettings& settings) {
    TNetworkChoice choice;
    choice.Network = settings.NetworkKind == nkLattice ? TNetworkClass::LatticeSDN : TNetworkClass::SDN;
    if (settings.RecruitmentMode == rmCombination)
        choice.Agents = TAgentClass::Combination;
    else if (settings.RecruitmentMode == rmActiveRecruitment)
        choice.Agents = TAgentClass::Tandem;
    else
        choice.Agents = TAgentClass::Text;
    return choice;
}

std::unique_ptr<TSDN> CreateNetwork(const SearchSettings& settings, TRandomSource& random) {
    const TNetworkChoice choice = NetworkChoice(settings);
    if (choice.Network == TNetworkClass::LatticeSDN) {
        // Named locals fix the order of the reads; as arguments of one call, width and height
        // could be read in either order. The population is not read for a lattice, nor the
        // lattice's sides for a full network, so a bad text there raises nothing.
        const std::int32_t width = IntSetting(settings.LatticeWidth);
        const std::int32_t height = IntSetting(settings.LatticeHeight);
        return std::make_unique<TLatticeSDN>(choice.Agents, width, height, settings.Radius, nullptr, random);
    }
    return std::make_unique<TSDN>(choice.Agents, IntSetting(settings.Population), nullptr, random);
}

std::string FormatGeneral(long double value, int significantDigits) {
    // Also catches negative zero, which would otherwise come out as "-0".
    if (value == 0) return "0";
    // As printf's %.*Lg in the C locale, whatever the process locale.
    char buffer[64];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general,
                                       significantDigits);
    // to_chars writes no terminating zero, so the string is cut at the end pointer.
    return std::string(buffer, written.ptr);
}

}  // namespace lexidrift
