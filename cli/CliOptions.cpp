/*
 * Turns the words of a command line into settings, a seed and document bytes, and prints the
 * matching help. ParseOptions checks the words against a table of options and keeps name and value
 * pairs in the order given. ApplySettingsFlags then walks those pairs and writes them into a
 * SearchSettings, sending the texts through the options window's own check. Options that are not
 * settings pass through that step untouched and are read by name instead, as StartingSeed does. A
 * bad word or value ends in TUsageError, and a file that cannot be opened ends in TRunFailure.
 */
#include "cli/CliOptions.h"

#include <fstream>
#include <iterator>
#include <sstream>

#include "common/Random.h"
#include "options/Checks.h"

namespace lexidrift::cli {

bool TParsedOptions::Has(const std::string& name) const {
    for (const auto& [n, v] : Given)
        if (n == name) return true;
    return false;
}

// A repeated option answers with its last value: "--seed 1 --seed 2" gives "2". An option that
// takes no value gives an empty string when present, so only nullopt means it was not given.
std::optional<std::string> TParsedOptions::Value(const std::string& name) const {
    std::optional<std::string> last;
    for (const auto& [n, v] : Given)
        if (n == name) last = v;
    return last;
}

// Checks names and the presence of values, but not what the values say; that is left to the
// functions that read the result. The first bad word throws, so a caller never gets a partly
// parsed list.
TParsedOptions ParseOptions(const std::vector<std::string>& args, const std::vector<TOptionSpec>& table) {
    TParsedOptions parsed;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Help is only noted here and parsing goes on, so a later unknown option still throws even
        // when help was asked for.
        if (arg == "--help" || arg == "-h") {
            parsed.Help = true;
            continue;
        }
        // The search from position 0 tests for a leading "--". A word such as "-3" is refused here
        // when it stands alone, but not as the value of an option, because the value is consumed
        // below together with its option.
        if (arg.rfind("--", 0) != 0) throw TUsageError("unexpected argument '" + arg + "'");
        std::string name = arg.substr(2);
        std::optional<std::string> inlineValue;
        // Splits at the first '=' only, so "--text=a=b" gives the name "text" and the value "a=b".
        // "--text=" gives an empty value, which still counts as a value.
        if (const auto eq = name.find('='); eq != std::string::npos) {
            inlineValue = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        const TOptionSpec* option = nullptr;
        for (const auto& s : table)
            if (name == s.Name) option = &s;
        if (!option) throw TUsageError("unknown option '--" + name + "' (see --help)");
        // A null ValueName marks an option that takes no value. It is stored with an empty text so
        // that Has can find it.
        if (!option->ValueName) {
            if (inlineValue) throw TUsageError("--" + name + " takes no value");
            parsed.Given.emplace_back(name, "");
            continue;
        }
        if (inlineValue) {
            parsed.Given.emplace_back(name, *inlineValue);
        } else {
            if (i + 1 >= args.size()) throw TUsageError("--" + name + " needs a value (" + option->ValueName + ")");
            // The next word is taken as it is, even if it begins with "--": "--text --help"
            // searches for no help but sets the text to "--help". The increment keeps the loop
            // from reading the value as an option.
            parsed.Given.emplace_back(name, args[++i]);
        }
    }
    return parsed;
}

// Help texts start at column 34. "  --network full|lattice" is 24 characters long and gets 10
// spaces, while "  --recruitment passive|active|combination" is 42 long, so its help moves to the
// next line.
void PrintUsage(std::ostream& out, const std::string& synopsis, const std::string& description,
                const std::vector<TOptionSpec>& table) {
    out << "usage: " << synopsis << "\n\n" << description << "\n\noptions:\n";
    for (const auto& s : table) {
        std::string left = std::string("  --") + s.Name;
        if (s.ValueName) left += std::string(" ") + s.ValueName;
        out << left;
        if (left.size() < 34)
            out << std::string(34 - left.size(), ' ');
        else
            out << "\n" << std::string(34, ' ');
        out << s.Help << "\n";
    }
    // ParseOptions handles this option before it consults the table, so it is listed by hand, with
    // its spacing matched to the column above.
    out << "  --help                          this text\n";
}

// The ranges, defaults and choices are plain help text and enforce nothing. A changed limit or
// choice must also be changed where ApplySettingsFlags checks it.
std::vector<TOptionSpec> NetworkOptions() {
    return {
        {"network", "full|lattice", "network kind (default full)"},
        {"population", "N", "agents of a fully connected network, 1..32768 (default 10000)"},
        {"lattice-width", "W", "agents per lattice row, 1..200 (default 100)"},
        {"lattice-height", "H", "lattice rows, 1..200 (default 100)"},
        {"radius", "R", "lattice diffusion radius, 1..50 (default 1)"},
        {"recruitment", "passive|active|combination", "agent kind (default passive)"},
        {"context", "none|free|sensitive", "context sensitivity (default none)"},
        {"halting", "strong|weak", "watch the largest cluster or all activity (default strong)"},
        {"termination", "autodetect|steady-state|max-iterations|continuous", "stop rule (default autodetect)"},
        {"threshold", "PERCENT", "halting threshold, 1..100 (default 5)"},
        {"noise-tolerance", "PERCENT", "halting and convergence tolerance, any integer (default 2)"},
        {"steady-state", "PERCENT", "manual steady state, 1..100, not below the threshold (default 75)"},
        {"max-iterations", "N", "iterations of a max-iterations run, 1..1000 (default 40)"},
    };
}

std::vector<TOptionSpec> GeneratorOptions() {
    return {
        {"search-space-size", "N", "generated document size, 1..50000 (default 500)"},
        {"model-size", "N", "generated search string length, 1..1000 (default 10)"},
        {"model-instantiation", "X", "share of the model kept in the target, 0..1 (default 0.7)"},
        {"noise-level", "X", "share of the model kept in each distractor, 0..1 (default 0.5)"},
        {"noise-frequency", "X", "share of blocks that are distractors, 0..1 (default 0.2)"},
    };
}

// ApplySettingsFlags has no case for these names and passes over them, so they have to be read
// through TParsedOptions::Value.
std::vector<TOptionSpec> DocumentOptions() {
    return {
        {"document", "FILE", "search this file (bytes, one character per byte)"},
        {"text", "STRING", "search this text"},
        {"search", "STRING", "the search string"},
    };
}

// Keeps the order of the groups, which is also the order PrintUsage lists them in. Repeated names
// are not merged; ParseOptions would use the last of them.
std::vector<TOptionSpec> Join(std::initializer_list<std::vector<TOptionSpec>> groups) {
    std::vector<TOptionSpec> all;
    for (const auto& g : groups) all.insert(all.end(), g.begin(), g.end());
    return all;
}

namespace {

struct TFlagEdit {
    const char* Flag;
    TSettingEdit Edit;
};

// Links each flag whose setting is kept as text to the edit that holds it. A settings flag with
// neither a row here nor a branch of its own in ApplySettingsFlags would be accepted and have no
// effect.
const TFlagEdit FlagEdits[] = {
    {"population", TSettingEdit::EPopulation},
    {"lattice-width", TSettingEdit::ELWidth},
    {"lattice-height", TSettingEdit::ELHeight},
    {"threshold", TSettingEdit::EThresh},
    {"noise-tolerance", TSettingEdit::ENTolerance},
    {"steady-state", TSettingEdit::ESteadyState},
    {"max-iterations", TSettingEdit::Edit1},
    {"experiment-max-iterations", TSettingEdit::EMaxIterations},
    {"trials", TSettingEdit::ETrials},
    {"search-space-size", TSettingEdit::ESearchSpace},
    {"model-size", TSettingEdit::EModelSize},
    {"model-instantiation", TSettingEdit::EModelInstantiation},
    {"noise-level", TSettingEdit::ENoiseLevel},
    {"noise-frequency", TSettingEdit::ENoiseFreq},
};

// The command line plays the options window: the warning becomes the error.
class TFlagWindow : public TEditWindow {
public:
    explicit TFlagWindow(SearchSettings& settings) : Settings(settings) {}
    std::string EditText(TSettingEdit edit) const override { return SettingText(Settings, edit); }
    // Writes through the reference, so a text that the check puts back into the edit lands
    // directly in the caller's settings.
    void SetEditText(TSettingEdit edit, const std::string& text) override { SettingText(Settings, edit) = text; }
    void ShowNormal() override {}
    void FocusEdit(TSettingEdit) override {}
    // Keeps the message instead of showing it; ApplySettingsFlags puts it into the exception when
    // the check fails.
    void ShowWarning(const std::string& message) override { Warning = message; }

    SearchSettings& Settings;
    std::string Warning;
};

// Matches the whole word with its case. The names passed on the way are collected for the error,
// so "--halting Strong" reports "'Strong' is not one of strong|weak".
template <class E>
E Choice(const std::string& flag, const std::string& value,
         std::initializer_list<std::pair<const char*, E>> choices) {
    std::string names;
    for (const auto& [name, e] : choices) {
        if (value == name) return e;
        if (!names.empty()) names += '|';
        names += name;
    }
    throw TUsageError("--" + flag + ": '" + value + "' is not one of " + names);
}

}  // namespace

// Applies the flags in the order given, so the last of a repeated flag wins, as in
// TParsedOptions::Value. After an exception the settings hold the flags applied so far, and
// possibly the refused text too, so they should not be used for a run.
void ApplySettingsFlags(const TParsedOptions& options, SearchSettings& settings) {
    TFlagWindow window(settings);
    for (const auto& [flag, value] : options.Given) {
        if (flag == "network") {
            settings.NetworkKind = Choice<TNetworkKind>(flag, value, {{"full", nkFullyConnected}, {"lattice", nkLattice}});
        } else if (flag == "recruitment") {
            settings.RecruitmentMode = Choice<TRecruitmentMode>(
                flag, value,
                {{"passive", rmPassiveDiffusion}, {"active", rmActiveRecruitment}, {"combination", rmCombination}});
        } else if (flag == "context") {
            settings.ContextMode =
                Choice<TContextMode>(flag, value, {{"none", cmNone}, {"free", cmFree}, {"sensitive", cmSensitive}});
        } else if (flag == "halting") {
            settings.WeakHalting = Choice<bool>(flag, value, {{"strong", false}, {"weak", true}});
        } else if (flag == "termination") {
            settings.TerminationMode = Choice<TTerminationMode>(flag, value,
                                                                {{"autodetect", tmAutoDetect},
                                                                 {"steady-state", tmDefineSteadyState},
                                                                 {"max-iterations", tmGoToMaxIterations},
                                                                 {"continuous", tmRunContinuously}});
        } else if (flag == "generate") {
            settings.GenerateSearchSpace = Choice<bool>(flag, value, {{"yes", true}, {"no", false}});
        } else if (flag == "parameter") {
            settings.ParameterToVary = Choice<TParameterToVary>(flag, value,
                                                                {{"average-activity", pvAverageActivity},
                                                                 {"population", pvAgentPopulation},
                                                                 {"search-space", pvSearchSpaceSize},
                                                                 {"model-size", pvModelSize},
                                                                 {"model-instantiation", pvModelInstantiation}});
        } else if (flag == "radius") {
            // The track bar holds only 1..50.
            const auto r = TryParseInt(value);
            // The radius is stored as a number rather than a text, so it bypasses the edit check
            // and needs both tests here: "x" gets the integer message, "51" the range message.
            if (!r) throw TUsageError("--radius: " + IntegerMessage(1, 50));
            if (*r < 1 || *r > 50) throw TUsageError("--radius: " + RangeMessage("1", "50"));
            settings.Radius = *r;
        } else {
            for (const auto& fe : FlagEdits) {
                if (flag != fe.Flag) continue;
                // The text is stored before it is checked because the check reads it from the
                // settings and the window. Each check therefore sees the flags before it, but not
                // those after it.
                SettingText(settings, fe.Edit) = value;
                // One window serves all the flags, so an earlier message must not be left to
                // appear under this flag's name.
                window.Warning.clear();
                bool passed;
                try {
                    passed = CheckEditOnExit(window, settings, fe.Edit);
                } catch (const EConvertError& e) {
                    // Rethrown as a usage error so that the message names the flag at fault.
                    throw TUsageError("--" + flag + ": " + e.what());
                }
                if (!passed) throw TUsageError("--" + flag + ": " + window.Warning);
                // The noise tolerance has no check in the window; a run would
                // meet a bad text only at its start, so refuse it here.
                if (fe.Edit == TSettingEdit::ENTolerance && !TryParseInt(value))
                    throw TUsageError("--noise-tolerance: '" + value + "' is not a valid integer value");
            }
        }
    }
}

// Names and values are spelled as ApplySettingsFlags accepts them. The arrays are indexed by the
// enum values, so their order must follow the enums, and a new enum value needs a new entry.
std::vector<std::pair<std::string, std::string>> DescribeSettings(const SearchSettings& s) {
    static const char* networks[] = {"full", "lattice"};
    static const char* contexts[] = {"none", "free", "sensitive"};
    static const char* recruitments[] = {"passive", "active", "combination"};
    static const char* terminations[] = {"autodetect", "steady-state", "max-iterations", "continuous"};
    static const char* parameters[] = {"average-activity", "population", "search-space", "model-size",
                                       "model-instantiation"};
    // A context mode outside 0..2 is described as "sensitive" rather than read past the array. The
    // cast to unsigned makes a negative value large, so one comparison covers both ends.
    const auto ctx = static_cast<unsigned>(s.ContextMode) <= 2 ? s.ContextMode : cmSensitive;
    return {
        {"network", networks[s.NetworkKind]},
        {"population", s.Population},
        {"lattice-width", s.LatticeWidth},
        {"lattice-height", s.LatticeHeight},
        {"radius", std::to_string(s.Radius)},
        {"recruitment", recruitments[s.RecruitmentMode]},
        {"context", contexts[ctx]},
        {"halting", s.WeakHalting ? "weak" : "strong"},
        {"termination", terminations[s.TerminationMode]},
        {"threshold", s.Threshold},
        {"noise-tolerance", s.NoiseTolerance},
        {"steady-state", s.SteadyState},
        {"max-iterations", s.MaxIterations},
        {"experiment-max-iterations", s.ExperimentMaxIterations},
        {"trials", s.Trials},
        {"parameter", parameters[s.ParameterToVary]},
        {"generate", s.GenerateSearchSpace ? "yes" : "no"},
        {"search-space-size", s.SearchSpaceSize},
        {"model-size", s.ModelSize},
        {"model-instantiation", s.ModelInstantiation},
        {"noise-level", s.NoiseLevel},
        {"noise-frequency", s.NoiseFrequency},
    };
}

// The state that a source seeded with 0 reaches after StartupPaletteDraws draws. The C++ API
// benchmark derives its seed in the same way, so the two must stay in step for their runs to
// match.
std::uint32_t DefaultSeed() {
    TRandomSource r(0);
    r.Skip(StartupPaletteDraws);
    return r.State();
}

// Accepts 0..4294967295 in decimal or after 0x. A leading zero does not mean octal: "010" is ten.
// Signs and spaces are refused.
std::uint32_t StartingSeed(const TParsedOptions& options) {
    const auto text = options.Value("seed");
    if (!text) return DefaultSeed();
    const std::string& t = *text;
    std::uint64_t value = 0;
    std::size_t i = 0;
    int base = 10;
    // A bare "0x" is too short for this branch, stays decimal and is refused at the 'x'.
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        base = 16;
        i = 2;
    }
    if (i >= t.size()) throw TUsageError("--seed: '" + t + "' is not a seed (decimal, or hexadecimal after 0x)");
    for (; i < t.size(); ++i) {
        const char c = t[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            throw TUsageError("--seed: '" + t + "' is not a seed (decimal, or hexadecimal after 0x)");
        // "0x1F" goes 1, then 1 * 16 + 15 = 31. Testing the limit after every digit keeps the
        // 64-bit value from overflowing, however long the text is.
        value = value * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
        if (value > 0xFFFFFFFFull) throw TUsageError("--seed: '" + t + "' does not fit 32 bits");
    }
    return static_cast<std::uint32_t>(value);
}

std::string ReadDocumentFile(const std::string& path) {
    // Binary mode keeps line ends and other bytes unchanged, which the one character per byte rule
    // of --document relies on.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw TRunFailure("cannot read '" + path + "'");
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw TRunFailure("cannot read '" + path + "'");
    return bytes;
}

// Gives nullopt when the option is absent, so the caller can tell that from a number. Accepts
// 1..2147483647 in digits only; "007" is 7, while "+7" is refused.
std::optional<std::int64_t> PositiveIntOption(const TParsedOptions& options, const std::string& name) {
    const auto text = options.Value(name);
    if (!text) return std::nullopt;
    std::int64_t value = 0;
    if (text->empty()) throw TUsageError("--" + name + ": needs a positive integer");
    for (const char c : *text) {
        if (c < '0' || c > '9') throw TUsageError("--" + name + ": '" + *text + "' is not a positive integer");
        value = value * 10 + (c - '0');
        // Checked at each digit, so the 64-bit value never grows past about ten times the limit
        // before it is refused.
        if (value > 2147483647) throw TUsageError("--" + name + ": '" + *text + "' is too large");
    }
    // Catches "0" and "000", which pass the digit test.
    if (value < 1) throw TUsageError("--" + name + ": needs a positive integer");
    return value;
}

}  // namespace lexidrift::cli
