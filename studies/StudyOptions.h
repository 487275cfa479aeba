#pragma once
// A study's options, read into a request: one table and one reading for the
// command line (flags) and the Python module (keyword arguments), so the
// two take the same names, ranges and messages.

#include <optional>
#include <string>
#include <vector>

#include "front/OptionParser.h"
#include "studies/Study.h"

namespace lexidrift {

// The study's own options, the generator's and the network's settings, and
// the seed and jobs; without the document and the outputs, which each front
// end takes in its own form.
std::vector<front::TOptionSpec> StudyOptions();

// Reads the options as given (the settings in their order, one "vary" per
// factor) into a request. A bad value or design raises front::TUsageError
// with one line naming the flag.
TStudyRequest ReadStudyRequest(const front::TParsedOptions& options);

// The given document and search string, when there are any: both needed.
void GiveStudyDocument(TStudyRequest& request, std::string document, std::string search);

// Checks the whole request (CheckStudy) with the design's refusals as usage
// errors.
void CheckStudyRequest(const TStudyRequest& request);

}  // namespace lexidrift
