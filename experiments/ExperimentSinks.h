#pragma once
// What a convergence experiment needs from the outside: a progress sink, a
// chart sink, a prompt for the sweep bounds, a message sink and the main
// window's document and search string. The desktop windows and the command
// line each implement these; the tests use recorders.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/WorkAside.h"

namespace lexidrift {

// Colours of the chart series, as the experiments and the activity graph use
// them (red, blue); the others tell the lines of a study's levels apart.
enum class TSeriesColour { Red, Blue, Green, Orange, Purple, Teal, Brown, Grey };
inline constexpr int SeriesColourCount = 8;

// Where the points of a chart stand along its bottom axis: one step apart
// in the order they were added (the experiments' charts), or at the
// number their label reads, on a linear or a logarithmic scale.
enum class TBottomScale { Points, Linear, Log };

// How a point's interval is drawn: a shaded band joining the points of a
// series, or a bar with end caps at each point (for axes whose points are
// categories, where a band between them would mean nothing).
enum class TIntervalStyle { Band, Bars };

// A grid of values drawn as coloured cells with a colour scale: one row
// per row label (drawn bottom to top), one column per column label.
// Values are row after row; NaN leaves a cell empty.
struct THeatMap {
    std::vector<std::string> Title;
    std::string ColumnCaption, RowCaption, ValueCaption;
    std::vector<std::string> Columns, Rows;
    std::vector<double> Values;
};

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
    // Offered by trials run in worker processes while they run (nullptr
    // after): a report that takes long is made between Begin() and End() of
    // `aside`, so that the workers go on meanwhile. A stop asked in such a
    // report counts from its end; trials handed out during it finish.
    virtual void OfferAside(TWorkAside* /*aside*/) {}
};

class TChartSink {
public:
    virtual ~TChartSink() = default;
    virtual void ClearSeries() {}                      // both series lose all points
    virtual void SetTitle(const std::string& /*title*/) {}   // one line, replacing the title
    virtual void AddTitleLine(const std::string& /*line*/) {}
    virtual void SetLeftAxis(bool /*automatic*/, const std::string& /*caption*/, double /*min*/, double /*max*/) {}
    virtual void SetBottomCaption(const std::string& /*caption*/) {}
    // What a series' values are, for whoever reads the chart's numbers: the
    // chart itself shows no legend. An empty heading: the series is unused.
    virtual void SetSeriesHeading(int /*series*/, const std::string& /*heading*/) {}
    // A new point's x is the number of points already in its series.
    virtual void AddPoint(int /*series*/, const std::string& /*label*/, double /*value*/, TSeriesColour /*colour*/) {}
    // A chart has two series unless told otherwise; points of a series
    // beyond the count are dropped.
    virtual void SetSeriesCount(int /*count*/) {}
    // A series' name, shown in the legend when the chart has one.
    virtual void SetSeriesTitle(int /*series*/, const std::string& /*title*/) {}
    virtual void SetLegendVisible(bool /*visible*/) {}
    // The interval [low, high] of point `index` of a series (a 95 %
    // interval around its value); NaN ends leave the point without one.
    virtual void SetInterval(int /*series*/, std::int64_t /*index*/, double /*low*/, double /*high*/) {}
    virtual void SetIntervalStyle(TIntervalStyle /*style*/) {}
    virtual void SetBottomScale(TBottomScale /*scale*/) {}
    // Draws `map` instead of the series.
    virtual void SetHeatMap(const THeatMap& /*map*/) {}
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
