#pragma once
// What the main window and the options window know of each other. Both are
// created once at start-up; each holds the other only through these links.

#include <string>

#include "options/ExperimentSinks.h"

namespace lexidrift {

// The options window as the main window's run sees it.
class TOptionsWindowLink {
public:
    virtual ~TOptionsWindowLink() = default;
    // EnableTree of the whole window: disabled during a run, enabled after.
    virtual void EnableAll(bool enabled) = 0;
    // Re-applies the page rules after a run enabled everything.
    virtual void RefreshPages() = 0;
    // The "Options" button: show the window (also during a run, disabled).
    virtual void ShowOptions() = 0;
    // Synchronous repaint (RefreshWindows).
    virtual void RepaintNow() = 0;
};

// The main window as the options window sees it: its document and search
// string (the experiments read them), and the generate-and-copy command's
// target.
class TMainWindowLink : public TMainFormSource {
public:
    virtual void SetDocumentAndSearchString(const std::string& document, const std::string& searchString) = 0;
};

}  // namespace lexidrift
