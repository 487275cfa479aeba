#pragma once
// The main window as the options window knows it. The main window holds the
// options window itself (it is the upper floor); the options window reaches
// back only through this link.

#include <string>

#include "experiments/ExperimentSinks.h"

namespace lexidrift {

// The main window as the options window sees it: its document and search
// string (the experiments read them), and the generate-and-copy command's
// target.
class TMainWindowLink : public TMainFormSource {
public:
    virtual void SetDocumentAndSearchString(const std::string& document, const std::string& searchString) = 0;
};

}  // namespace lexidrift
