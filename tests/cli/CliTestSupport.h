#pragma once
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "front/SettingsFlags.h"
#include "cli/Commands.h"

namespace clitest {

inline std::string Fixture(const std::string& name) { return std::string(LEXIDRIFT_FIXTURES) + "/" + name; }

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The data lines of a CSV file: everything but the '#' lines.
inline std::vector<std::string> DataLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#') lines.push_back(line);
    return lines;
}

inline std::vector<std::string> CommentLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] == '#') lines.push_back(line);
    return lines;
}

struct TResult {
    int Code = 0;
    std::string Out, Err;
};

// Runs a command as main() would, usage errors and failures included.
template <class Command>
TResult Invoke(Command command, const std::vector<std::string>& args) {
    std::ostringstream out, err;
    TResult r;
    try {
        r.Code = command(args, out, err);
    } catch (const lexidrift::front::TUsageError& e) {
        err << e.what();
        r.Code = lexidrift::front::ExitUsage;
    } catch (const lexidrift::front::TRunFailure& e) {
        err << e.what();
        r.Code = lexidrift::front::ExitFailure;
    }
    r.Out = out.str();
    r.Err = err.str();
    return r;
}

// A path in a folder of this test process's own, removed when it ends:
// suites of several builds may run at the same time on one machine.
inline std::string TempPath(const std::string& name) {
    struct TFolder {
        std::filesystem::path Path =
            std::filesystem::temp_directory_path() / ("lexidrift-test-" + std::to_string(getpid()));
        TFolder() { std::filesystem::create_directories(Path); }
        ~TFolder() {
            std::error_code ignored;
            std::filesystem::remove_all(Path, ignored);
        }
    };
    static const TFolder folder;
    return (folder.Path / name).string();
}

// A fresh, empty folder of this test process's own: CTest runs the tests of
// one suite in parallel processes, so a shared folder would be emptied under
// a neighbour's feet.
inline std::string FreshFolder(const std::string& name) {
    const std::filesystem::path folder = TempPath(name);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder.string();
}

// Arguments with more after them.
inline std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// A CSV line's fields; a trailing comma ends in an empty one.
inline std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::stringstream in(line);
    for (std::string f; std::getline(in, f, ',');) fields.push_back(f);
    if (!line.empty() && line.back() == ',') fields.emplace_back();
    return fields;
}

}  // namespace clitest
