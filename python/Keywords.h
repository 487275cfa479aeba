#pragma once
// Keyword arguments as the command line's options: `population=1000` is
// `--population 1000`, checked by the same code with the same messages. A
// refused value raises ValueError with the command line's message, the flag
// named as the keyword; an unknown keyword raises TypeError as Python's own
// functions do.

#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cli/CliOptions.h"

namespace lexidrift::python {

namespace py = pybind11;

// The keyword of a command-line option and back: "max-iterations" is
// "max_iterations".
std::string KeywordOf(const std::string& flag);
std::string FlagOf(const std::string& keyword);

// The text the command line would be given for `value`: a str as it is, an
// int in decimal, a float in its shortest exact form (repr), True/False as
// yes/no where the option takes yes|no. Anything else is a TypeError.
std::string OptionText(const std::string& keyword, py::handle value, const cli::TOptionSpec& option);

// `kwargs` (in the order given, which matters for the threshold and the
// steady state as it does on the command line) as parsed options. None means
// "not given".
cli::TParsedOptions KeywordOptions(const char* function, const py::kwargs& kwargs,
                                   const std::vector<cli::TOptionSpec>& table);

// Adds one more option (seed, limit, ...) unless `value` is None.
void AddOption(cli::TParsedOptions& options, const cli::TOptionSpec& option, py::handle value);

// A command-line message with its flags named as keywords:
// "--population: Error: ..." becomes "population: Error: ...". Quoted
// values keep their dashes.
std::string KeywordMessage(const std::string& message);

// A text with every flag it mentions (outside quotes) named as a keyword:
// "required with --termination continuous" becomes "required with
// termination continuous".
std::string KeywordText(const std::string& text);

// A document or search string: bytes or bytearray as they are, a str as
// Latin-1 (a character outside it is a ValueError).
std::string LatinBytes(const char* what, py::handle value);

// The docstring section that lists `table`: one entry per keyword with its
// type, range and default, from the same table as the command line's --help.
std::string KeywordHelp(const std::vector<cli::TOptionSpec>& table);

// Registers the translation of the command line's refusals into Python's
// exceptions (usage errors and conversion errors: ValueError).
void RegisterErrorTranslation();

}  // namespace lexidrift::python
