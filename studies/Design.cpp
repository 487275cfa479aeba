/*
 * Turns --vary texts into a factorial design and hands out its cells. AddFactor splits off the
 * name, expands the list into value texts and tries each value on a copy of the base settings
 * before it stores the factor. CellCount and Cell then treat a cell's number as a number with one
 * digit per factor, and CellSettings applies the chosen texts to the base. Check comes after the
 * last AddFactor, since the cell count and the clash between a population and a lattice depend on
 * the factors together. Whatever is refused here is raised as EDesignError.
 */
#include "studies/Design.h"

#include <cmath>
#include <cstdio>
#include <map>

#include "front/SettingsFlags.h"

namespace lexidrift {

namespace {

// A factor list longer than this is a typing slip (a step of 0.0001), not
// a design; it is refused before the cells are counted.
constexpr std::size_t MaxValuesPerFactor = 100000;

// Empty parts are kept, so "1,,2" gives three parts and a trailing comma gives an empty last one;
// ExpandItem then refuses the empty value instead of passing over it.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    for (;;) {
        const auto end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

// strtod alone would read "5x" as 5, so the end pointer must reach the end of the text. "inf" and
// "nan", which strtod knows, are dropped by the finite test.
std::optional<double> Number(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

// Twelve significant digits: a range's steps add up without the binary
// noise of 0.1 x 3, and whole numbers have no decimal point.
std::string Format(double value, bool integer) {
    char buffer[40];
    // Rounded before printing because "%.0f" alone takes halves to the even neighbour: 2.5 would
    // print as 2, and here gives 3. The other branch turns negative zero into plain 0.
    if (integer) std::snprintf(buffer, sizeof buffer, "%.0f", std::round(value));
    else std::snprintf(buffer, sizeof buffer, "%.12g", value == 0 ? 0.0 : value);
    return buffer;
}

// The radius has no edit and so no check to ask; its kind alone makes it an integer. The answer
// decides whether the values of a range are rounded to whole numbers.
bool IsInteger(const TSettingFlag& flag) {
    return flag.Kind == TSettingFlag::Radius ||
           (flag.Kind == TSettingFlag::Edit && EditCheckOf(flag.SettingEdit).Kind == TEditCheck::Integer);
}

// The user's text in the message escaped: a control byte in a factor's
// name or values must not reach the terminal.
[[noreturn]] void Refuse(const std::string& flag, const std::string& what) {
    throw EDesignError("--vary " + front::Escaped(flag) + ": " + front::Escaped(what));
}

// Appends the values of one item to `out`. An item without a colon goes in exactly as typed and is
// not looked at here; the callers' later checks judge it.
void ExpandItem(const std::string& flag, const std::string& item, bool integers, std::vector<std::string>& out) {
    const auto parts = Split(item, ':');
    if (parts.size() == 1) {
        if (item.empty()) Refuse(flag, "an empty value in the list");
        out.push_back(item);
        return;
    }
    // "log:1:100" has only three parts, so it is taken for a linear range and refused there
    // because "log" is no number.
    const bool log = parts.size() == 4 && parts[0] == "log";
    if (!log && parts.size() != 3)
        Refuse(flag, "'" + item + "' is no range (START:STEP:STOP or log:START:STOP:COUNT)");
    if (log) {
        const auto a = Number(parts[1]), b = Number(parts[2]), n = Number(parts[3]);
        // A COUNT from 2 keeps the division by count - 1 below from dividing by zero, and positive
        // ends keep the logarithm defined.
        if (!a || !b || !n || *a <= 0 || *b <= 0 || *n < 2 || *n != std::floor(*n))
            Refuse(flag, "'" + item + "' is no log-spaced range (log:START:STOP:COUNT, START and STOP above 0, "
                                      "COUNT from 2)");
        // Compared as a double before the cast, so a huge COUNT never reaches the integer
        // conversion.
        if (*n > static_cast<double>(MaxValuesPerFactor))
            Refuse(flag, "'" + item + "' has more than " + std::to_string(MaxValuesPerFactor) + " values");
        const auto count = static_cast<std::int64_t>(*n);
        const double ratio = std::log(*b / *a);
        for (std::int64_t i = 0; i < count; ++i) {
            // log:100:10000:5 has the ratio ln 100, and step i multiplies START by 100^(i/4): 100,
            // 316, 1000, 3162, 10000 for an integer setting. The last value is STOP itself, not a
            // computed one that might miss it slightly. In a narrow integer range rounding can
            // make neighbours equal, as in log:1:3:5, and ExpandValues then refuses the repeat.
            const double v = i + 1 == count ? *b : *a * std::exp(ratio * static_cast<double>(i) / (count - 1));
            out.push_back(Format(v, integers));
        }
        return;
    }
    const auto a = Number(parts[0]), step = Number(parts[1]), b = Number(parts[2]);
    if (!a || !step || !b || *step <= 0 || *b < *a)
        Refuse(flag, "'" + item + "' is no range (START:STEP:STOP with STEP above 0 and STOP from START)");
    // STOP is not tested, because the steps need not land on it: 1:2:6 gives 1, 3, 5.
    if (integers && (*a != std::floor(*a) || *step != std::floor(*step)))
        Refuse(flag, "'" + item + "' gives values that are not whole numbers");
    // A relative slack, so 0:0.1:0.6 reaches 0.6 despite 0.1's binary form.
    const double span = (*b - *a) / *step;
    if (span + 1 > static_cast<double>(MaxValuesPerFactor))
        Refuse(flag, "'" + item + "' has more than " + std::to_string(MaxValuesPerFactor) + " values");
    // The 1 added at the end counts START: 0:0.1:0.6 has six steps and seven values.
    const auto count = static_cast<std::int64_t>(std::floor(span + 1e-9)) + 1;
    // Each value is worked out from START, not from the one before, so rounding errors do not pile
    // up along the range.
    for (std::int64_t i = 0; i < count; ++i) out.push_back(Format(*a + *step * static_cast<double>(i), integers));
}

}  // namespace

std::vector<std::string> ExpandValues(const std::string& flag, const std::string& list, bool integers) {
    if (list.empty()) Refuse(flag, "the value list is empty");
    std::vector<std::string> values;
    for (const std::string& item : Split(list, ',')) ExpandItem(flag, item, integers, values);
    // Each range was held to the limit by itself; several together can still exceed it.
    if (values.size() > MaxValuesPerFactor)
        Refuse(flag, "more than " + std::to_string(MaxValuesPerFactor) + " values");
    // One value in two spellings (10 and 010, 0.5 and .5) is one cell twice.
    std::map<std::string, std::string> seen;
    // The key is the number in twelve digits, or the text itself where it is no number, such as a
    // choice's name. The values returned keep the spelling they were given; only the comparison
    // uses the key.
    for (const std::string& v : values) {
        const auto n = Number(v);
        const auto [at, fresh] = seen.emplace(n ? Format(*n, false) : v, v);
        if (!fresh)
            Refuse(flag, at->second == v ? "the value " + v + " is given twice"
                                         : "the values " + at->second + " and " + v + " are one value");
    }
    return values;
}

// Settings a study's trial never reads: a factor over one would give cells
// that differ by their seeds alone and look like an effect.
const char* WhyNoFactor(const std::string& name) {
    // The names are compared with the text before "=", so they must be spelled exactly as the
    // flags are.
    static const std::pair<const char*, const char*> noEffect[] = {
        {"trials", "a cell's trials are the study's own --trials"},
        {"experiment-max-iterations", "a study runs --iterations iterations a trial"},
        {"termination", "a study runs exactly --iterations iterations a trial, whatever the stop rule"},
        {"threshold", "a study runs exactly --iterations iterations a trial, whatever the stop rule"},
        {"steady-state", "a study runs exactly --iterations iterations a trial, whatever the stop rule"},
        {"max-iterations", "a study runs exactly --iterations iterations a trial, whatever the stop rule"},
        {"context", "a study, as an experiment, ignores the context sensitivity"},
        {"parameter", "it chooses what an experiment varies; a study varies its factors"},
        {"generate", "a study generates its documents unless --document or --text is given"},
    };
    for (const auto& [setting, why] : noEffect)
        if (name == setting) return why;
    // nullptr lets the setting be a factor.
    return nullptr;
}

// The factor is stored by the last statement, so a text that is refused leaves the design as it
// was.
void TDesign::AddFactor(const std::string& text, const SearchSettings& base) {
    const auto equals = text.find('=');
    // Without "=" the position is npos and the name is the whole text; the test below refuses that
    // case before the list is cut out.
    const std::string name = text.substr(0, equals);
    if (name.empty() || equals == std::string::npos)
        throw EDesignError("--vary: " + front::Quoted(text) + " is not SETTING=VALUES");
    for (const TFactor& f : FFactors)
        if (f.Name == name) Refuse(name, "the factor is given twice");
    const std::string list = text.substr(equals + 1);
    TFactor factor{name, {}, false};
    factor.LogSpaced = true;
    // Stays true only while every item starts with "log:", so "log:1:100:3,500" does not count as
    // log-spaced.
    for (const std::string& item : Split(list, ',')) factor.LogSpaced = factor.LogSpaced && item.rfind("log:", 0) == 0;
    // This name is not in the settings table, so it is handled before the lookup that would refuse
    // it. The upper bound of 1000 is the top of the model size's own range; a cell's model size is
    // not consulted.
    if (name == TargetKeptFactor) {
        factor.Values = ExpandValues(name, list, true);
        for (const std::string& v : factor.Values) {
            const auto n = TryParseInt(v);
            if (!n || *n < 0 || *n > 1000) Refuse(name + "=" + v, "a kept count lies between 0 and the model size");
        }
    } else {
        const TSettingFlag* flag = FindSettingFlag(name);
        if (!flag) Refuse(name, "no such setting (the settings flags of lexidrift-cli study --help)");
        if (const char* why = WhyNoFactor(name)) Refuse(name, std::string("not a factor: ") + why);
        factor.Values = ExpandValues(name, list, IsInteger(*flag));
        // Each value checked now, as its flag would be, so that a bad one is
        // refused before anything runs.
        for (const std::string& v : factor.Values) {
            // A fresh copy for each value: a value is judged against the base, not against what
            // the one before it left behind.
            SearchSettings probe = base;
            try {
                front::ApplySettingFlag(*flag, v, probe);
            } catch (const front::TFlagError& e) {
                Refuse(name + "=" + v, e.Message);
            }
        }
    }
    FFactors.push_back(std::move(factor));
}

// A design without factors has one cell, the base settings unchanged.
std::int64_t TDesign::CellCount() const {
    std::int64_t cells = 1;
    for (const TFactor& f : FFactors) {
        // The product cannot overflow before the test below: it is at most 2^40 times the 100000
        // values a factor may have, about 1.1 x 10^17.
        cells *= static_cast<std::int64_t>(f.Values.size());
        // Past any limit already; saturate instead of overflowing.
        if (cells > (std::int64_t{1} << 40)) return std::int64_t{1} << 40;
    }
    return cells;
}

// The last factor is the lowest digit, so the loop runs backwards. With two factors of 2 and 3
// values, cell 4 gives 4 % 3 = 1 for the second and then 4 / 3 = 1 for the first, the second value
// of each. `cell` must lie from 0 to CellCount() - 1.
std::vector<TCellSetting> TDesign::Cell(std::int64_t cell) const {
    std::vector<TCellSetting> result(FFactors.size());
    for (std::size_t i = FFactors.size(); i-- > 0;) {
        const auto n = static_cast<std::int64_t>(FFactors[i].Values.size());
        result[i] = {FFactors[i].Name, FFactors[i].Values[static_cast<std::size_t>(cell % n)]};
        cell /= n;
    }
    return result;
}

SearchSettings CellSettings(const SearchSettings& base, const std::vector<TCellSetting>& cell,
                            std::optional<std::int32_t>& targetKept) {
    SearchSettings settings = base;
    // Cleared first, because Check passes the same variable for every cell and a cell without this
    // factor must not inherit a count.
    targetKept.reset();
    for (const TCellSetting& s : cell) {
        if (s.Name == TargetKeptFactor) {
            targetKept = TryParseInt(s.Value);
            continue;
        }
        try {
            // The lookup's result is used without a test, so a cell's names must be ones AddFactor
            // accepted.
            front::ApplySettingFlag(*FindSettingFlag(s.Name), s.Value, settings);
        } catch (const front::TFlagError& e) {
            Refuse(s.Name + "=" + s.Value, e.Message);
        }
    }
    return settings;
}

void TDesign::Check(const SearchSettings& base, const TDesignLimits& limits) const {
    const std::int64_t cells = CellCount();
    // Tested before anything else, since the loop below may walk through every cell.
    if (cells > limits.MaxCells)
        throw EDesignError("--max-cells: the design has " + std::to_string(cells) + " cells, more than the limit " +
                           std::to_string(limits.MaxCells) + "; give --max-cells " + std::to_string(cells) +
                           " to run it");
    // Only a varied population is compared with the lattice; without that factor the check ends
    // here.
    bool population = false;
    for (const TFactor& f : FFactors) population = population || f.Name == "population";
    if (!population) return;
    std::optional<std::int32_t> kept;
    // The network and the lattice's sides may be factors too, so a population can fit in one cell
    // and not in another. Each whole combination is tried, and the first that does not fit is
    // reported with all its values.
    for (std::int64_t c = 0; c < cells; ++c) {
        const auto cell = Cell(c);
        const SearchSettings settings = CellSettings(base, cell, kept);
        const auto n = TryParseInt(settings.Population);
        if (!n) continue;
        if (const auto problem = LatticePopulationProblem(settings, *n)) {
            std::string values;
            for (const TCellSetting& s : cell) values += (values.empty() ? "" : ",") + s.Name + "=" + s.Value;
            throw EDesignError("--vary population: " + *problem + " in the cell " + values +
                               "; a lattice's population is its width x height");
        }
    }
}

}  // namespace lexidrift
