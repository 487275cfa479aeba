#pragma once
// One stochastic diffusion search of the main window's document for its search
// string, from the settings to the best match. Windowless: everything it needs
// from the window side goes through TRunHost, whose default operations do
// nothing, so the command line and the tests drive the very same loop.

#include <cstdint>
#include <memory>
#include <string>

#include "engine/SDNLib.h"
#include "engine/TextLib.h"
#include "options/Settings.h"

namespace lexidrift {

class TRunHost {
public:
    virtual ~TRunHost() = default;

    // What the run reads: the search string, the memo's text, the switches.
    virtual std::string SearchString() const = 0;
    virtual std::string MemoText() const = 0;
    virtual bool ShowLattice() const { return false; }
    virtual bool ShowActivity() const { return false; }
    virtual bool ShowClusters() const { return false; }

    // A population or lattice size that is no integer: warn at the options
    // window's edit.
    virtual void WarnAtEdit(TSettingEdit edit, const std::string& message) = 0;

    // Display preparation at the run start.
    virtual void PrepareAgentImage(const TSDN& /*network*/) {}
    virtual void PrepareActivityGraph() {}
    virtual void PrepareClusterImage(std::int32_t /*rows*/) {}
    virtual void ClearActivityGraph() {}

    // Enabling: the search string and the options window during a run.
    virtual void DisableControls() {}
    virtual void RestoreControls() {}
    virtual void SetRunCaption(bool /*running*/) {}
    virtual void RefreshWindows() {}

    // The display step after every iteration.
    virtual void IterationDone(const TSDN& /*network*/) {}
    virtual void DrawAgents(const TSDN& /*network*/) {}
    virtual void AddActivityPoints(std::int32_t /*iteration*/, double /*activity*/, double /*cluster*/) {}
    virtual void DrawClusters(const TSDN& /*network*/) {}

    // Where window events arrive; the windowless hosts poll for a halt here.
    virtual void ProcessEvents() {}
    // "Application error - search terminating".
    virtual void ShowApplicationError(const std::string& /*detail*/) {}
    // The memo's selection for the best match, and the focus to the memo.
    virtual void SelectInMemo(std::int32_t /*start*/, std::int32_t /*length*/) {}
    virtual void NoBestMatch() {}
};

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

// Cluster image rows for a document of `length` characters.
inline std::int32_t ClusterRows(std::int32_t length) { return std::max(20, length / 100 + 1); }

// The cluster's share for the activity graph: 100 x size in integers, divided
// by the population in extended precision.
double ClusterPercent(std::int32_t largestClusterSize, std::int32_t population);

class TSearchRun {
public:
    TSearchRun(const SearchSettings& settings, TRunHost& host);

    // The "Run"/"Halt" click: when idle, performs a whole run; when running,
    // only requests a halt. A conversion error of a setting read before the
    // loop propagates to the caller with the run idle again.
    void StartSearchClick();
    void RequestHalt() { HaltRequested = true; }
    // The memo's change event: the text is taken over at the next display step.
    void MemoChange() {
        if (Running) DocumentChanged = true;
    }

    bool PrepareRun();
    bool SetUpNetwork();
    void ApplyContextMode();
    bool ShouldStop();
    void UpdateDisplays();
    void ShowBestMatch();
    void SelectAgentMatch(const TAgent& agent);

    bool IsRunning() const { return Running; }
    bool IsHaltRequested() const { return HaltRequested; }
    TSDN* Network() const { return FNetwork.get(); }
    TTextSearch& Document() { return FDocument; }
    TTextModel& Model() { return FModel; }
    // Releases the network (the main window's close); never during a run.
    void ReleaseNetwork();

    // How the last run ended, for reports.
    enum class TEnd { None, Halted, Stopped, Error };
    TEnd LastEnd() const { return FLastEnd; }
    std::int32_t ShouldStopCalls() const { return FShouldStopCalls; }

private:
    void EndRun();

    const SearchSettings& Settings;
    TRunHost& Host;
    std::unique_ptr<TSDN> FNetwork;
    TTextSearch FDocument;
    TTextModel FModel;
    bool Running = false;
    bool HaltRequested = false;
    bool DocumentChanged = false;
    TEnd FLastEnd = TEnd::None;
    std::int32_t FShouldStopCalls = 0;
};

}  // namespace lexidrift
