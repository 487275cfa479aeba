#pragma once
// Keyword arguments as settings: `population=1000` sets the population as
// `--population 1000` does, checked by the same code with the same messages.
// A refused value raises ValueError with the command line's message, the flag
// named as the keyword; an unknown keyword raises TypeError as Python's own
// functions do. Seeds, limits, jobs and bounds are numbers, checked as
// numbers.

#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>
#include <optional>
#include <vector>

#include "front/SettingsFlags.h"

namespace lexidrift::python {

namespace py = pybind11;

// The keyword of a command-line option and back: "max-iterations" is
// "max_iterations".
std::string KeywordOf(const std::string& flag);
std::string FlagOf(const std::string& keyword);

// The text of a setting's edit for `value`: a str as it is, an int in
// decimal, a float in its shortest exact form (repr), True/False as yes/no
// where the option takes yes|no. Anything else is a TypeError.
std::string OptionText(const std::string& keyword, py::handle value, const front::TOptionSpec& option);

// One keyword argument and the entry of the function's table it names.
struct TKeyword {
    front::TOptionSpec Option;
    py::handle Value;
    bool Is(const char* name) const { return Option.Name == name; }
};

// `kwargs` in the order given (which matters for the threshold and the
// steady state as it does on the command line), None left out; an unknown
// keyword is a TypeError.
std::vector<TKeyword> ReadKeywords(const char* function, const py::kwargs& kwargs,
                                   const std::vector<front::TOptionSpec>& table);

// Applies a keyword that names a setting; false for any other keyword.
bool ApplySetting(const TKeyword& keyword, SearchSettings& settings);

// Every setting as the command line spells its flag, with the value's text,
// as the command line's output headers record them: what a result says it
// ran with, so that the call can be made again.
py::dict SettingsRecord(const SearchSettings& settings);

// The seed: DEFAULT_SEED for None, an int as the raw state, a str as the
// command line reads it.
std::uint32_t SeedOf(py::handle value);
// A count (limit, jobs): an int or a str, by the command line's rule.
std::optional<std::int64_t> CountOf(const char* keyword, py::handle value, front::TCountRule rule);
// An int as a whole number (beyond 64 bits: the nearest 64-bit one, which
// every range refuses alike); TypeError for anything but an int.
std::int64_t IntegerOf(const std::string& keyword, py::handle value);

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

// The limit of run() and the command line on a document, looked at before
// it is copied: the engine's lengths are 32-bit. A ValueError past it.
void CheckDocumentLength(py::handle document);

// The docstring section that lists `table`: one entry per keyword with its
// type, range and default, from the same table as the command line's --help.
std::string KeywordHelp(const std::vector<front::TOptionSpec>& table);

// Registers the translation of the command line's refusals into Python's
// exceptions (usage errors and conversion errors: ValueError).
void RegisterErrorTranslation();

}  // namespace lexidrift::python
