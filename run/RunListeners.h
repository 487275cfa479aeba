#pragma once
// The doors through which a search run reaches the outside, one role each.
// The run reads its input through one TRunInput and tells any number of
// listeners per role what happens; every operation of a listener does nothing
// unless it is overridden. The desktop's main window, its displays and its
// options window, the command line's trace and the tests' recorders are such
// listeners, each added where it is built.

#include <cstdint>
#include <string>

#include "settings/Settings.h"

namespace lexidrift {

class TSDN;

// What the run reads: the search string and the document (the memo's text).
class TRunInput {
public:
    virtual ~TRunInput() = default;
    virtual std::string SearchString() const = 0;
    virtual std::string MemoText() const = 0;
};

// A display of the run. Its switches say which of its pictures it keeps; the
// run prepares those at the start and draws them after every iteration.
class TRunDisplay {
public:
    virtual ~TRunDisplay() = default;
    virtual bool ShowLattice() const { return false; }
    virtual bool ShowActivity() const { return false; }
    virtual bool ShowClusters() const { return false; }

    // The preparation at the run start.
    virtual void PrepareAgentImage(const TSDN& /*network*/) {}
    virtual void PrepareActivityGraph() {}
    virtual void PrepareClusterImage(std::int32_t /*rows*/) {}
    virtual void ClearActivityGraph() {}

    // The display step after every iteration: first IterationDone, then the
    // pictures that are switched on.
    virtual void IterationDone(const TSDN& /*network*/) {}
    virtual void DrawAgents(const TSDN& /*network*/) {}
    virtual void AddActivityPoints(std::int32_t /*iteration*/, double /*activity*/, double /*cluster*/) {}
    virtual void DrawClusters(const TSDN& /*network*/) {}
};

// The controls that a run disables while it goes on (the search string, the
// options window) and the "Run"/"Halt" caption.
class TRunControls {
public:
    virtual ~TRunControls() = default;
    // The network is built and the loop is about to start.
    virtual void RunStarted() {}
    // The loop has ended (also after an error); the best match is selected next.
    virtual void RunEnded() {}
};

// Where window events arrive between iterations; the windowless listeners
// poll for a halt here.
class TRunEvents {
public:
    virtual ~TRunEvents() = default;
    virtual void ProcessEvents() {}
};

// What went wrong.
class TRunErrors {
public:
    virtual ~TRunErrors() = default;
    // A population or lattice size that is no integer: warn at the options
    // window's edit. The run does not start.
    virtual void WarnAtEdit(TSettingEdit /*edit*/, const std::string& /*message*/) {}
    // An error in an iteration ended the run: "Application error - search
    // terminating".
    virtual void ShowApplicationError(const std::string& /*detail*/) {}
};

// The outcome: the memo's selection for the best match (and the focus to the
// memo), or none when nothing was active in the last iteration.
class TRunResult {
public:
    virtual ~TRunResult() = default;
    virtual void SelectInMemo(std::int32_t /*start*/, std::int32_t /*length*/) {}
    virtual void NoBestMatch() {}
};

// A listener that plays every role at once (the command line's and the
// tests'): TSearchRun takes it as the input and adds it to every role.
class TRunHost : public TRunInput,
                 public TRunDisplay,
                 public TRunControls,
                 public TRunEvents,
                 public TRunErrors,
                 public TRunResult {};

}  // namespace lexidrift
