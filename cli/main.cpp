// lexidrift-cli: the headless companion of the desktop application.

#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "cli/CliOptions.h"
#include "cli/Commands.h"
#include "options/Settings.h"

namespace {

void PrintMainUsage(std::ostream& out) {
    out << "usage: lexidrift-cli COMMAND [options]\n\n"
           "Stochastic diffusion search over text, without windows.\n\n"
           "commands:\n"
           "  run         one search, with a trace and the final agents as CSV\n"
           "  generate    a random document with a planted target, and its search string\n"
           "  experiment  a convergence experiment: averaged trials, convergence points\n\n"
           "lexidrift-cli COMMAND --help describes each command.\n";
}

}  // namespace

int main(int argc, char** argv) {
    using namespace lexidrift::cli;
    std::ios::sync_with_stdio(false);
    const std::vector<std::string> all(argv + 1, argv + argc);
    if (all.empty()) {
        PrintMainUsage(std::cerr);
        return ExitUsage;
    }
    const std::string command = all.front();
    const TArgs args(all.begin() + 1, all.end());
    if (command == "--help" || command == "-h" || command == "help") {
        PrintMainUsage(std::cout);
        return ExitOk;
    }
    if (command == "--version") {
        std::cout << "lexidrift-cli " << LEXIDRIFT_VERSION << "\n";
        return ExitOk;
    }
    try {
        int code;
        if (command == "run")
            code = RunCommand(args, std::cout, std::cerr);
        else if (command == "generate")
            code = GenerateCommand(args, std::cout, std::cerr);
        else if (command == "experiment")
            code = ExperimentCommand(args, std::cout, std::cerr);
        else
            throw TUsageError("unknown command '" + command + "' (see lexidrift-cli --help)");
        std::cout.flush();
        return code;
    } catch (const TUsageError& e) {
        std::cerr << "lexidrift-cli " << command << ": " << e.what() << "\n";
        return ExitUsage;
    } catch (const TRunFailure& e) {
        std::cerr << "lexidrift-cli " << command << ": " << e.what() << "\n";
        return ExitFailure;
    } catch (const lexidrift::EConvertError& e) {
        std::cerr << "lexidrift-cli " << command << ": " << e.what() << "\n";
        return ExitUsage;
    } catch (const std::exception& e) {
        std::cerr << "lexidrift-cli " << command << ": " << e.what() << "\n";
        return ExitFailure;
    }
}
