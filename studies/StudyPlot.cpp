/*
 * Draws the summaries of a study's cells on a chart sink, either as lines of means with intervals
 * or as a heat map of means. Flag text is first read into a kind and a measure, then
 * ChooseStudyPlot tests the kind against the design and settles Auto, and DrawStudy relies on that
 * settled kind. Figures come straight from the spreads in the cells, not from the trials, so the
 * summaries must be filled before drawing. Both forms find a cell by the same index rule.
 */
#include "studies/StudyPlot.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numeric>

namespace lexidrift {

namespace {

// The whole text must be consumed and the result finite: "1e3" passes, while "5x" stops short of
// the end and "inf" or "nan" parse but are refused.
bool ReadsAsNumber(const std::string& text) {
    if (text.empty()) return false;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size() && std::isfinite(v);
}

// One value that is no number turns the whole axis into categories, so 1, 2, auto is drawn as
// three named points.
bool AllNumbers(const TFactor& f) {
    return std::all_of(f.Values.begin(), f.Values.end(), ReadsAsNumber);
}

// What is plotted for one cell: the mean and the two ends of its interval.
struct TFigure {
    double Mean, Low, High;
};

TFigure FigureOf(const TStudyCell& cell, TStudyPlotMeasure measure) {
    const TSpread& s = measure == TStudyPlotMeasure::Level ? cell.Level : cell.Convergence;
    // A spread over no trials, such as convergence in a cell where none converged, becomes NaN
    // rather than 0, which would look like a measured value.
    if (s.N == 0) return {std::nan(""), std::nan(""), std::nan("")};
    return {s.Mean, s.Lower, s.Upper};
}

std::string MeasureName(TStudyPlotMeasure measure) {
    return measure == TStudyPlotMeasure::Level ? "level" : "convergence iteration";
}

std::string TrialsLine(const TStudyRequest& request, const TStudyResult& result) {
    std::string line = std::to_string(request.Trials) + " trials a cell";
    if (result.Stopped) {
        std::int64_t finished = 0;
        // A cell counts only when all its trials are done: with 10 trials a cell, one that stopped
        // at 9 is left out of this number, though its mean over those 9 can still be drawn.
        for (const TStudyCell& c : result.Cells) finished += c.Finished == request.Trials ? 1 : 0;
        line += " (interrupted: " + std::to_string(finished) + " of " + std::to_string(result.Cells.size()) +
                " cells finished)";
    }
    return line;
}

}  // namespace

TStudyPlotKind ReadStudyPlotKind(const std::string& text) {
    if (text == "auto") return TStudyPlotKind::Auto;
    if (text == "lines") return TStudyPlotKind::Lines;
    if (text == "heatmap") return TStudyPlotKind::HeatMap;
    throw EDesignError("--plot-kind: '" + text + "' is none of auto, lines, heatmap");
}

TStudyPlotMeasure ReadStudyPlotMeasure(const std::string& text) {
    if (text == "level") return TStudyPlotMeasure::Level;
    if (text == "convergence") return TStudyPlotMeasure::Convergence;
    throw EDesignError("--plot-measure: '" + text + "' is neither level nor convergence");
}

// Settles which form to draw and never returns Auto. One factor always gives lines. With two, the
// second factor's number of values decides: Auto takes lines up to StudyPlotMaxLines and a heat
// map beyond, whereas lines asked for outright beyond that limit are an error, not a silent
// switch. A heat map asked for is accepted at any size.
TStudyPlotKind ChooseStudyPlot(const TDesign& design, TStudyPlotKind asked) {
    const auto& factors = design.Factors();
    if (factors.empty()) throw EDesignError("--plot: a study without a factor (--vary) has nothing to plot against");
    if (factors.size() > 2) {
        std::string names;
        for (const TFactor& f : factors) names += (names.empty() ? "" : ", ") + f.Name;
        throw EDesignError("--plot: a plot shows at most 2 factors; this study varies " +
                           std::to_string(factors.size()) + " (" + names + ")");
    }
    if (factors.size() == 1) {
        if (asked == TStudyPlotKind::HeatMap)
            throw EDesignError("--plot-kind heatmap: a heat map needs 2 factors; this study varies 1 (" +
                               factors[0].Name + ")");
        return TStudyPlotKind::Lines;
    }
    const auto lines = static_cast<int>(factors[1].Values.size());
    if (asked == TStudyPlotKind::Lines && lines > StudyPlotMaxLines)
        throw EDesignError("--plot-kind lines: at most " + std::to_string(StudyPlotMaxLines) +
                           " lines, one per value of " + factors[1].Name + ", which has " + std::to_string(lines) +
                           "; give --plot-kind heatmap");
    if (asked != TStudyPlotKind::Auto) return asked;
    return lines <= StudyPlotMaxLines ? TStudyPlotKind::Lines : TStudyPlotKind::HeatMap;
}

// Expects a kind settled by ChooseStudyPlot for this same design: the heat map branch uses the
// second factor without testing for it, and any kind other than HeatMap is drawn as lines.
void DrawStudy(const TStudyRequest& request, const TStudyResult& result, TStudyPlotKind kind,
               TStudyPlotMeasure measure, TChartSink& chart) {
    const auto& factors = request.Design.Factors();
    const TFactor& along = factors.at(0);
    const TFactor* across = factors.size() > 1 ? &factors[1] : nullptr;
    // With one factor a single level makes the index below plain i. With 3 values by 2, i = 2 and
    // j = 1 give cell 2 x 2 + 1 = 5, the last.
    const std::size_t levels = across ? across->Values.size() : 1;
    // Cells run with the first factor slowest: cell = i x levels + j.
    auto cellOf = [&](std::size_t i, std::size_t j) -> const TStudyCell& { return result.Cells.at(i * levels + j); };
    const std::string measureName = MeasureName(measure);

    if (kind == TStudyPlotKind::HeatMap) {
        THeatMap map;
        map.Title = {"Mean " + measureName + " by " + along.Name + " and " + across->Name,
                     TrialsLine(request, result)};
        map.ColumnCaption = along.Name;
        map.RowCaption = across->Name;
        map.ValueCaption = measure == TStudyPlotMeasure::Level ? "Level (mean share of the population)"
                                                               : "Convergence iteration (mean of the converged trials)";
        map.Columns = along.Values;
        map.Rows = across->Values;
        // Values go in row by row, so the second factor is the outer loop here although it runs
        // fastest in the cells. For 3 columns and 2 rows the cells are taken in the order 0, 2, 4,
        // 1, 3, 5.
        for (std::size_t j = 0; j < levels; ++j)
            for (std::size_t i = 0; i < along.Values.size(); ++i) map.Values.push_back(FigureOf(cellOf(i, j), measure).Mean);
        chart.SetHeatMap(map);
        return;
    }

    // This one test decides the bottom scale, the interval style, the wording of the title line
    // and whether the points are sorted, so these always agree.
    const bool numeric = AllNumbers(along);
    chart.ClearSeries();
    chart.SetSeriesCount(static_cast<int>(levels));
    chart.SetTitle("Mean " + measureName + " against " + along.Name + (across ? ", by " + across->Name : ""));
    chart.AddTitleLine(TrialsLine(request, result) + "; " + (numeric ? "band" : "bars") +
                       ": 95 % interval of the mean (Student's t)");
    chart.SetLeftAxis(true,
                      measure == TStudyPlotMeasure::Level ? "Level (share of the population)"
                                                          : "Convergence iteration (converged trials)",
                      0, 1);
    chart.SetBottomCaption(along.Name + (numeric && along.LogSpaced ? " (log scale)" : ""));
    chart.SetBottomScale(!numeric ? TBottomScale::Points : along.LogSpaced ? TBottomScale::Log : TBottomScale::Linear);
    chart.SetIntervalStyle(numeric ? TIntervalStyle::Band : TIntervalStyle::Bars);
    chart.SetLegendVisible(across != nullptr);

    // On a numeric axis the points go left to right, whatever order the
    // values were listed in; categories keep theirs.
    std::vector<std::size_t> order(along.Values.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    if (numeric)
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            // Every text passed ReadsAsNumber, so no NaN can upset the ordering. Values 10, 2, 1
            // give the order 2, 1, 0, and equal numbers written differently stay as listed.
            return std::strtod(along.Values[a].c_str(), nullptr) < std::strtod(along.Values[b].c_str(), nullptr);
        });
    for (std::size_t j = 0; j < levels; ++j) {
        const int series = static_cast<int>(j);
        // Colours repeat once there are more series than SeriesColourCount.
        const auto colour = static_cast<TSeriesColour>(j % SeriesColourCount);
        if (across) chart.SetSeriesTitle(series, across->Name + "=" + across->Values[j]);
        std::int64_t index = 0;
        for (const std::size_t i : order) {
            const TFigure f = FigureOf(cellOf(i, j), measure);
            chart.AddPoint(series, along.Values[i], f.Mean, colour);
            // The interval is addressed by the point's place in drawing order, not by i, which
            // differs from it once the values are sorted.
            chart.SetInterval(series, index++, f.Low, f.High);
        }
    }
    chart.Repaint();
}

}  // namespace lexidrift
