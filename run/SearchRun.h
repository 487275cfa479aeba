#pragma once
// One stochastic diffusion search of the main window's document for its search
// string, from the settings to the best match. Windowless: it reads its input
// and reports to its listeners through the small interfaces of
// RunListeners.h, so the window, the command line and the tests drive the
// very same loop.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/ClusterGrid.h"
#include "common/Random.h"
#include "engine/SDNLib.h"
#include "engine/TextLib.h"
#include "settings/Settings.h"
#include "run/RunListeners.h"

namespace lexidrift {

inline constexpr const char* ApplicationErrorMessage = "Application error - search terminating";
inline constexpr const char* InvalidPopulationMessage = "Unexpected error: invalid population found";
inline constexpr const char* InvalidLatticeMessage = "Unexpected error: invalid width or height found";

struct TSelection {
    std::int32_t Start = 0;
    std::int32_t Length = 0;
};

// The memo selection that covers an agent's match: the hypothesis, the search
// string's length and the text's length (a selection past the end ends there).
TSelection MatchSelection(std::int32_t hypothesis, std::int32_t searchLength, std::int32_t textLength);

// The cluster's share for the activity graph: 100 x size in integers, divided
// by the population in extended precision.
double ClusterPercent(std::int32_t largestClusterSize, std::int32_t population);

class TSearchRun {
public:
    // The network draws from `random`: the process-wide source of the
    // desktop, or a source of the run's own where runs go on side by side.
    TSearchRun(const SearchSettings& settings, TRunInput& input, TRandomSource& random = ProcessRandom());
    // A listener of every role, which is also the input.
    TSearchRun(const SearchSettings& settings, TRunHost& host, TRandomSource& random = ProcessRandom());

    // Listeners are told in the order in which they were added. None may be
    // added or removed during a run.
    void AddDisplay(TRunDisplay& display) { Add(FDisplays, display); }
    void AddControls(TRunControls& controls) { Add(FControls, controls); }
    void AddEvents(TRunEvents& events) { Add(FEvents, events); }
    void AddErrors(TRunErrors& errors) { Add(FErrors, errors); }
    void AddResult(TRunResult& result) { Add(FResults, result); }
    void RemoveDisplay(TRunDisplay& display) { Remove(FDisplays, display); }

    // The "Run"/"Halt" click: when idle, performs a whole run; when running,
    // only requests a halt. A conversion error of a setting read before the
    // loop propagates to the caller with the run idle again.
    void StartSearchClick();
    void RequestHalt() { FHaltRequested = true; }
    // The memo's change event: the text is taken over at the next display step.
    void MemoChange() {
        if (FRunning) FDocumentChanged = true;
    }

    bool PrepareRun();
    bool SetUpNetwork();
    void ApplyContextMode();
    bool ShouldStop();
    void UpdateDisplays();
    void ShowBestMatch();
    void SelectAgentMatch(const TAgent& agent);

    bool IsRunning() const { return FRunning; }
    bool IsHaltRequested() const { return FHaltRequested; }
    TSDN* Network() const { return FNetwork.get(); }
    TTextSearch& Document() { return FDocument; }
    TTextModel& Model() { return FModel; }
    // Releases the network (the main window's close); never during a run.
    void ReleaseNetwork();

    // How the last run ended, for reports.
    enum class TEnd { None, Halted, Stopped, Error };
    TEnd LastEnd() const { return FLastEnd; }

private:
    void EndRun();
    void WarnAtEdit(TSettingEdit edit, const std::string& message);
    template <class T> void Add(std::vector<T*>& list, T& listener) {
        if (!FRunning) list.push_back(&listener);
    }
    template <class T> void Remove(std::vector<T*>& list, T& listener) {
        if (!FRunning) list.erase(std::remove(list.begin(), list.end(), &listener), list.end());
    }

    const SearchSettings& FSettings;
    TRunInput& FInput;
    TRandomSource& FRandom;
    std::vector<TRunDisplay*> FDisplays;
    std::vector<TRunControls*> FControls;
    std::vector<TRunEvents*> FEvents;
    std::vector<TRunErrors*> FErrors;
    std::vector<TRunResult*> FResults;
    std::unique_ptr<TSDN> FNetwork;
    TTextSearch FDocument;
    TTextModel FModel;
    bool FRunning = false;
    bool FHaltRequested = false;
    bool FDocumentChanged = false;
    TEnd FLastEnd = TEnd::None;
};

}  // namespace lexidrift
