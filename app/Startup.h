#pragma once
// The application's windows, created once at start-up in a fixed order,
// connected to each other here and nowhere else, and living until the
// application ends.

#include <memory>

#include "app/GUI.h"
#include "settings/Settings.h"
#include "winlib/Placement.h"

namespace lexidrift {

class TGraphForm;
class TProgressForm;
class TStatsForm;
class TStatsGraph;
class TOptionsDuringRuns;

struct TApplicationWindows {
    // The one settings record: the options window shows and edits it, the
    // main window's run and the experiments read it.
    SearchSettings Settings;
    // Where shown windows go: beside the main window, the two images, the
    // options window and the activity graph that are on screen.
    TWindowPlacement Placement;

    // Released in reverse order of creation: the main window goes last, after
    // every window that holds a link to it.
    std::unique_ptr<TMainGUI> Main;
    std::unique_ptr<TGraphForm> ActivityGraph;
    std::unique_ptr<TProgressForm> Progress;
    std::unique_ptr<TStatsForm> Options;
    std::unique_ptr<TStatsGraph> StatsGraph;
    std::unique_ptr<TOptionsDuringRuns> OptionsDuringRuns;

    TApplicationWindows();
    ~TApplicationWindows();
};

// Start-up: the main window (which creates the two image windows and their
// palettes from the shared random source), then the activity graph, the
// progress window, the options window and the statistics graph, all hidden,
// connected to each other. The main window is placed in the screen's centre;
// showing it is the caller's.
std::unique_ptr<TApplicationWindows> CreateApplicationWindows();

}  // namespace lexidrift
