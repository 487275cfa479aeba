#pragma once
// What a convergence experiment needs from the outside: a progress sink, a
// chart sink, a prompt for the sweep bounds, a message sink and the main
// window's document and search string. The desktop windows and the command
// line each implement these; the tests use recorders.

#include <cstdint>
#include <optional>
#include <string>

namespace lexidrift {

// Colours of the chart series, as the experiments and the activity graph use them.
enum class TSeriesColour { Red, Blue };

class TProgressSink {
public:
    virtual ~TProgressSink() = default;
    virtual void ShowProgress() {}                     // ShowNormal of the progress window
    virtual void HideProgress() {}
    virtual void ResetProgress() {}                    // bar at 0, repainted
    virtual void SetProgressMax(std::int32_t /*max*/) {}
    virtual void SetProgress(std::int32_t /*position*/) {}  // repainted at once
    // Trials finished of all the experiment's trials, when they are computed
    // out of point order (by worker processes).
    virtual void SetOverallProgress(std::int64_t /*done*/, std::int64_t /*total*/) {}
    // Asked between trials: the progress window's "Cancel", the command
    // line's Ctrl-C and Python's KeyboardInterrupt stop an experiment there.
    virtual bool StopRequested() const { return false; }
};

class TChartSink {
public:
    virtual ~TChartSink() = default;
    virtual void ClearSeries() {}                      // both series lose all points
    virtual void SetTitle(const std::string& /*title*/) {}   // one line, replacing the title
    virtual void AddTitleLine(const std::string& /*line*/) {}
    virtual void SetLeftAxis(bool /*automatic*/, const std::string& /*caption*/, double /*min*/, double /*max*/) {}
    virtual void SetBottomCaption(const std::string& /*caption*/) {}
    // A new point's x is the number of points already in its series.
    virtual void AddPoint(int /*series*/, const std::string& /*label*/, double /*value*/, TSeriesColour /*colour*/) {}
    virtual void Repaint() {}
    virtual void ShowNormal() {}
    virtual void ShowBeside() {}
};

class TBoundsPrompt {
public:
    virtual ~TBoundsPrompt() = default;
    // AskBoundaryCondition: the entered value when one was entered and lies
    // within the limits; nothing when cancelled or out of range.
    virtual std::optional<std::int32_t> AskBoundaryCondition(const std::string& prompt, std::int32_t defaultValue,
                                                             std::int32_t minimum, std::int32_t maximum) = 0;
};

class TMessageSink {
public:
    virtual ~TMessageSink() = default;
    virtual void ShowInformation(const std::string& message) = 0;
    // An error that ended an experiment (a conversion error, an index error).
    virtual void ShowError(const std::string& message) { ShowInformation(message); }
};

class TMainFormSource {
public:
    virtual ~TMainFormSource() = default;
    virtual std::string DocumentText() const = 0;   // the memo's text
    virtual std::string SearchString() const = 0;   // the text of ESearch
    virtual void ShowMainNormal() {}
};

}  // namespace lexidrift
