/*
 * Reads command lines against a table of options and words the refusals. ParseOptions turns the
 * arguments into name and value pairs in the order given, which Has, Value and CountOption then
 * look up. Numbers go through ReadCount as text or CheckCount as values, both held to the same
 * rule with the same messages. Texts from the user are shown through Quoted or Escaped, so that
 * control characters cannot disturb the output.
 */
#include "front/OptionParser.h"

#include <charconv>
#include <cstdio>

namespace lexidrift::front {

bool TParsedOptions::Has(const std::string& name) const {
    for (const auto& [n, v] : Given)
        if (n == name) return true;
    return false;
}

// The last value given wins, so a later option on the command line overrides an earlier one. An
// option given with an empty value returns an empty string, not nullopt.
std::optional<std::string> TParsedOptions::Value(const std::string& name) const {
    std::optional<std::string> last;
    for (const auto& [n, v] : Given)
        if (n == name) last = v;
    return last;
}

TParsedOptions ParseOptions(const std::vector<std::string>& args, const std::vector<TOptionSpec>& table) {
    TParsedOptions parsed;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            // Parsing goes on after this, so a wrong option elsewhere on the line is still refused
            // even when help was asked for.
            parsed.Help = true;
            continue;
        }
        // Tests for "--" at position 0 only. A bare word or a single dash in an option's place is
        // refused here, while a lone "--" passes and fails below as an unknown option with an
        // empty name.
        if (arg.rfind("--", 0) != 0) throw TUsageError("unexpected argument " + Quoted(arg));
        std::string name = arg.substr(2);
        std::optional<std::string> inlineValue;
        // Splits at the first equals sign only, so "--search=a=b" gives the name "search" and the
        // value "a=b".
        if (const auto eq = name.find('='); eq != std::string::npos) {
            inlineValue = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        const TOptionSpec* option = nullptr;
        for (const auto& s : table)
            if (name == s.Name) option = &s;
        if (!option) throw TUsageError("unknown option " + Quoted("--" + name) + " (see --help)");
        if (option->ValueName.empty()) {
            if (inlineValue) throw TUsageError("--" + name + " takes no value");
            // Stored with an empty value so that Has finds it.
            parsed.Given.emplace_back(name, "");
            continue;
        }
        // The only form that can pass a value beginning with "--": as a separate word it would be
        // taken for the next option.
        if (inlineValue) {
            parsed.Given.emplace_back(name, *inlineValue);
            continue;
        }
        // The next word is the value, unless it is the next option.
        if (i + 1 >= args.size() || args[i + 1].rfind("--", 0) == 0)
            throw TUsageError("--" + name + " needs a value (" + option->ValueName + ")");
        // Steps over the value, so that the loop does not read it as an option. A single dash is
        // accepted as a value, as in "--document -".
        parsed.Given.emplace_back(name, args[++i]);
    }
    return parsed;
}

void PrintUsage(std::ostream& out, const std::string& synopsis, const std::string& description,
                const std::vector<TOptionSpec>& table) {
    constexpr std::size_t helpColumn = 34;
    out << "usage: " << synopsis << "\n\n" << description << "\n\noptions:\n";
    for (const auto& s : table) {
        std::string left = "  --" + s.Name;
        if (!s.ValueName.empty()) left += " " + s.ValueName;
        out << left;
        // "  --document FILE|-" is 19 characters and gets 15 spaces to reach column 34. A left
        // part of 34 or more leaves no gap, so its help starts on the next line at the same
        // column.
        if (left.size() < helpColumn)
            out << std::string(helpColumn - left.size(), ' ');
        else
            out << "\n" << std::string(helpColumn, ' ');
        out << s.Help << "\n";
    }
    // Spaced by hand, so it has to be changed together with helpColumn.
    out << "  --help                          this text\n";
}

std::vector<TOptionSpec> Join(std::initializer_list<std::vector<TOptionSpec>> groups) {
    std::vector<TOptionSpec> all;
    for (const auto& g : groups) all.insert(all.end(), g.begin(), g.end());
    return all;
}

namespace {
std::string Escape(std::string_view text, bool quote) {
    std::string out;
    for (const char ch : text) {
        // Where char is signed, bytes from 0x80 up would be negative and pass the test for control
        // characters below; as unsigned they are copied unchanged, which keeps UTF-8 text
        // readable.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            // The backslash is escaped too, so a typed backslash and n cannot be mistaken for a
            // line break in the output.
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    // Four characters and the terminator are needed: the byte 0x1B becomes \x1b.
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\x%02x", c);
                    out += buf;
                } else if (c == '\'' && quote) {
                    out += "\\'";
                } else {
                    out += ch;
                }
        }
    }
    return out;
}
}  // namespace

// The quotes around the text are why quotes inside it are escaped: it's becomes 'it\'s'. Escaped
// adds no quotes and leaves them alone.
std::string Quoted(std::string_view text) {
    std::string out(1, '\'');
    out += Escape(text, true);
    out += '\'';
    return out;
}
std::string Escaped(std::string_view text) { return Escape(text, false); }

namespace {
std::string CountKind(TCountRule rule) {
    return rule.Minimum == 1 ? "a positive integer" : "a whole number of at least " + std::to_string(rule.Minimum);
}
[[noreturn]] void RefuseCount(const std::string& flag, const std::string& text, TCountRule rule) {
    throw TUsageError("--" + flag + ": " + Quoted(text) + " is not " + CountKind(rule));
}
[[noreturn]] void CountTooLarge(const std::string& flag, const std::string& text, TCountRule rule) {
    throw TUsageError("--" + flag + ": " + Quoted(text) + " is too large (at most " + std::to_string(rule.Maximum) +
                      ")");
}
}  // namespace

std::int64_t ReadCount(const std::string& flag, const std::string& text, TCountRule rule) {
    std::int64_t value = 0;
    const char* first = text.data();
    const char* last = first + text.size();
    // from_chars alone would accept a leading minus and stop quietly at the first other character;
    // this refuses signs, spaces and an empty text up front.
    const bool digitsOnly = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
    if (!digitsOnly) RefuseCount(flag, text, rule);
    const auto [ptr, ec] = std::from_chars(first, last, value);
    // Has to come before the minimum test: on overflow from_chars leaves `value` at 0, and a
    // number of twenty nines would be called too small instead of too large.
    if (ec == std::errc::result_out_of_range || value > rule.Maximum) CountTooLarge(flag, text, rule);
    if (ptr != last || value < rule.Minimum) RefuseCount(flag, text, rule);
    return value;
}

// The same limits for a value that is already a number; it is turned back into text only for the
// message.
std::int64_t CheckCount(const std::string& flag, std::int64_t value, TCountRule rule) {
    if (value > rule.Maximum) CountTooLarge(flag, std::to_string(value), rule);
    if (value < rule.Minimum) RefuseCount(flag, std::to_string(value), rule);
    return value;
}

// nullopt means that the option was not given, which leaves the default to the caller; a value
// that was given but breaks the rule throws.
std::optional<std::int64_t> CountOption(const TParsedOptions& options, const std::string& name, TCountRule rule) {
    const auto text = options.Value(name);
    if (!text) return std::nullopt;
    return ReadCount(name, *text, rule);
}

}  // namespace lexidrift::front
