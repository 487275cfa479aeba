// A study read from a file (lexidrift-cli study --from FILE): a study's own
// output or shard, whose header records its arguments; flags one a line; or
// TOML. Each becomes the arguments it stands for, so the study runs, and
// records itself, exactly as if they had been typed.

#include "cli/StudyFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <stdexcept>

#include "cli/Commands.h"
#include "cli/CsvHeader.h"
#include "cli/Shards.h"
#include "front/OptionParser.h"

#ifdef LEXIDRIFT_TOML
#include <toml++/toml.h>
#endif

namespace lexidrift::cli {

namespace {

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }
bool EndsWith(const std::string& text, const char* suffix) {
    const std::string s(suffix);
    return text.size() >= s.size() && text.compare(text.size() - s.size(), s.size(), s) == 0;
}

// What a study file may not say: where the results go and how the work is
// spread belong to the command line, so a rerun never overwrites a file
// because an old file named it.
void CheckFileFlag(const std::string& flag, const std::string& where) {
    if (RoutingArgument(flag))
        throw TUsageError(where + flag.substr(0, flag.find('=')) +
                          " says where the study goes, not what it is; give it on the command line");
    if (flag == "--from" || StartsWith(flag, "--from="))
        throw TUsageError(where + "--from in a study file (a study file names no other)");
}

#ifdef LEXIDRIFT_TOML
// A value as the command line would spell it. Floats take their shortest
// form, so 0.1 is "0.1" and reads back as the same double.
std::optional<std::string> FlagValue(const toml::node& value) {
    if (const auto* s = value.as_string()) return s->get();
    if (const auto* i = value.as_integer()) return std::to_string(i->get());
    if (const auto* f = value.as_floating_point()) return ShortestDouble(f->get());
    return std::nullopt;
}

std::string Where(const std::string& path, const toml::node& node) {
    return "--from: " + Escaped(path) + " line " + std::to_string(node.source().begin.line) + ": ";
}

// The table's entries in the order the file gives them (toml++ keeps them
// sorted by key): the order of the factors is the order of the cells.
std::vector<std::pair<std::string, const toml::node*>> InFileOrder(const toml::table& table) {
    std::vector<std::pair<std::string, const toml::node*>> entries;
    for (const auto& [key, node] : table) entries.emplace_back(std::string(key.str()), &node);
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        const auto& x = a.second->source().begin;
        const auto& y = b.second->source().begin;
        return x.line != y.line ? x.line < y.line : x.column < y.column;
    });
    return entries;
}

// Keys are the flags without their dashes; Python's spelling (noise_level)
// is taken too.
std::string FlagOf(std::string key) {
    std::replace(key.begin(), key.end(), '_', '-');
    return "--" + key;
}

// trials = 30, recruitment = "active", a switch = true; the factors under
// [vary], each a list (population = [100, 200]) or the command line's text
// (noise-level = "0:0.1:0.6").
TArgs ReadTomlStudy(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) throw TRunFailure("--from: " + Escaped(path) + ": cannot be read");
    if (!S_ISREG(st.st_mode) || st.st_size > (std::int64_t{16} << 20))
        throw TUsageError("--from: " + Escaped(path) + ": not a TOML file of at most 16 MiB");
    toml::table table;
    try {
        table = toml::parse_file(path);
    } catch (const toml::parse_error& e) {
        throw TUsageError("--from: " + Escaped(path) + " line " + std::to_string(e.source().begin.line) + ": " +
                          std::string(e.description()));
    }
    TArgs args;
    for (const auto& [key, node] : InFileOrder(table)) {
        const std::string where = Where(path, *node);
        if (key == "vary") {
            const toml::table* factors = node->as_table();
            if (!factors) throw TUsageError(where + "vary must be a table ([vary], one factor a line)");
            for (const auto& [name, values] : InFileOrder(*factors)) {
                std::string text;
                if (const auto* list = values->as_array()) {
                    for (const toml::node& v : *list) {
                        const auto one = FlagValue(v);
                        if (!one) throw TUsageError(Where(path, v) + "a value of " + name + " must be a number or a string");
                        text += (text.empty() ? "" : ",") + *one;
                    }
                } else if (const auto one = FlagValue(*values)) {
                    text = *one;
                } else {
                    throw TUsageError(Where(path, *values) + name + " must be a list of values or a range's text");
                }
                args.insert(args.end(), {"--vary", FlagOf(name).substr(2) + "=" + text});
            }
            continue;
        }
        const std::string flag = FlagOf(key);
        CheckFileFlag(flag, where);
        if (const auto* b = node->as_boolean()) {
            if (b->get()) args.push_back(flag);  // a switch; false leaves it off
        } else if (const auto value = FlagValue(*node)) {
            args.insert(args.end(), {flag, *value});
        } else {
            throw TUsageError(where + key + " must be a number, a string or true (lists go under [vary])");
        }
    }
    if (args.empty()) throw TUsageError("--from: " + Escaped(path) + ": no flags in the file");
    return args;
}
#else
TArgs ReadTomlStudy(const std::string& path) {
    throw TUsageError("--from: " + Escaped(path) + ": this build reads no TOML (it was built without toml++); "
                      "write the flags one a line instead");
}
#endif

// A line of a study file, at most this long: a recorded --text can be long,
// but a device of endless bytes must not be read to its end.
constexpr std::size_t MaxStudyLine = std::size_t{16} << 20;

bool ReadBoundedLine(std::istream& in, std::string& line, const std::string& path) {
    line.clear();
    if (in.peek() == std::char_traits<char>::eof()) return false;
    for (char c; in.get(c);) {
        if (c == '\n') return true;
        if (line.size() == MaxStudyLine) throw TUsageError("--from: " + Escaped(path) + ": a line longer than 16 MiB");
        line += c;
    }
    return true;
}

// The arguments `# command: lexidrift-cli study "a" "b" ...` records.
TArgs CommandLineArguments(const std::string& line, const std::string& path) {
    TArgs args;
    std::size_t i = std::string("# command: lexidrift-cli study").size();
    while (i < line.size()) {
        if (line[i] == ' ') {
            ++i;
            continue;
        }
        if (line[i] != '"') break;
        std::size_t end = i + 1;
        while (end < line.size() && line[end] != '"') end += line[end] == '\\' ? 2 : 1;
        if (end >= line.size()) break;
        args.push_back(UnquoteText(line.substr(i, end - i + 1)));
        i = end + 1;
    }
    if (i < line.size()) throw TUsageError("--from: " + Escaped(path) + ": the recorded command cannot be read");
    return args;
}

// What a study file asks for. Either a study's own output (CSV or shard),
// whose header records the arguments, so that a study reruns from what it
// wrote; or flags one a line ("--trials 30", "--vary population=100,200"),
// blank lines and '#' comments ignored. Neither may say where the results
// go or how the work is spread: that is the command line's, so a rerun
// never overwrites a file because an old header named it.
TArgs ReadStudyFileOrThrow(const std::string& path);

TArgs ReadStudyFile(const std::string& path) {
    try {
        return ReadStudyFileOrThrow(path);
    } catch (const std::invalid_argument& e) {
        throw TUsageError("--from: " + Escaped(path) + ": the header cannot be read (" + e.what() + ")");
    }
}

TArgs ReadStudyFileOrThrow(const std::string& path) {
    if (EndsWith(path, ".toml")) return ReadTomlStudy(path);
    std::ifstream in(path, std::ios::binary);
    if (!in) throw TRunFailure("--from: " + Escaped(path) + ": cannot be read");
    TArgs args;
    std::string line;
    if (!ReadBoundedLine(in, line, path)) throw TUsageError("--from: " + Escaped(path) + ": the file is empty");
    if (StartsWith(line, "# lexidrift-cli ")) {
        if (line.compare(line.size() - 6, 6, " study") != 0 && !IsStudyShard(line))
            throw TUsageError("--from: " + Escaped(path) + ": written by another command than study (" + Escaped(line.substr(2)) + ")");
        std::optional<TArgs> command;
        TArgs recorded;
        while (ReadBoundedLine(in, line, path) && StartsWith(line, "#")) {
            if (StartsWith(line, "# command: lexidrift-cli study")) command = CommandLineArguments(line, path);
            if (StartsWith(line, "# argument=")) recorded.push_back(UnquoteText(line.substr(11)));
        }
        if (!command && recorded.empty())
            throw TUsageError("--from: " + Escaped(path) + ": the header records no arguments");
        args = command ? *command : recorded;
        for (const std::string& a : args)
            if (RoutingArgument(a) || a == "--from" || StartsWith(a, "--from="))
                throw TUsageError("--from: " + Escaped(path) + ": it records " + Quoted(a) +
                                  ", which an output never records");
        return args;
    }
    std::int64_t number = 0;
    do {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        line = line.substr(first, line.find_last_not_of(" \t") - first + 1);
        const std::string where = "--from: " + Escaped(path) + " line " + std::to_string(number) + ": ";
        if (!StartsWith(line, "--"))
            throw TUsageError(where + Quoted(line) + " is not a flag (write one --flag VALUE a line)");
        const auto space = line.find_first_of(" \t");
        const std::string flag = line.substr(0, space);
        CheckFileFlag(flag, where);
        args.push_back(flag);
        if (space != std::string::npos) args.push_back(line.substr(line.find_first_not_of(" \t", space)));
    } while (ReadBoundedLine(in, line, path));
    if (args.empty()) throw TUsageError("--from: " + Escaped(path) + ": no flags in the file");
    return args;
}


}  // namespace

// --from FILE replaced by the file's flags; the command line's own flags
// (where the output goes, how many workers) follow them.
TArgs ExpandStudyFile(const TArgs& args) {
    std::optional<std::string> path;
    TArgs rest;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::optional<std::string> value;
        if (args[i] == "--from") {
            if (i + 1 == args.size()) throw TUsageError("--from: needs a FILE");
            value = args[++i];
        } else if (StartsWith(args[i], "--from=")) {
            value = args[i].substr(7);
        }
        if (!value) {
            rest.push_back(args[i]);
            continue;
        }
        if (path) throw TUsageError("--from: given twice (one study file a run)");
        path = value;
    }
    if (!path) return args;
    TArgs expanded = ReadStudyFile(*path);
    expanded.insert(expanded.end(), rest.begin(), rest.end());
    return expanded;
}

}  // namespace lexidrift::cli
