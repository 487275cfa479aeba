#pragma once
// A study drawn as a chart: which picture a design gets, and the chart
// calls that draw it, windowless (the chart files behind TChartSink paint).
//
// The rule, for --plot-kind auto:
//   one factor                 a line of the measure's mean against the
//                              factor, its 95 % interval around it;
//   two factors                a line per value of the second factor, each
//                              with its interval, when the second factor
//                              has at most StudyPlotMaxLines values; else a
//                              heat map of the mean (first factor along,
//                              second up);
//   three factors or more      refused: a picture shows one or two.
// A factor whose values all read as numbers stands at those numbers (a
// log-spaced one on a log axis) with its interval as a band; another one's
// values are categories, one step apart, with bars.

#include <string>

#include "experiments/ExperimentSinks.h"
#include "studies/Study.h"

namespace lexidrift {

enum class TStudyPlotKind { Auto, Lines, HeatMap };
// What is drawn: each cell's tail level (share of the population) or the
// converged trials' convergence iteration.
enum class TStudyPlotMeasure { Level, Convergence };

inline constexpr int StudyPlotMaxLines = SeriesColourCount;

// Reads --plot-kind and --plot-measure values; EDesignError for others.
TStudyPlotKind ReadStudyPlotKind(const std::string& text);
TStudyPlotMeasure ReadStudyPlotMeasure(const std::string& text);

// The picture a design gets when `asked` is asked for: Lines or HeatMap.
// EDesignError, naming the flag and the limit, for a design no picture
// shows (no factor, more than two, a heat map of one, more lines than
// colours).
TStudyPlotKind ChooseStudyPlot(const TDesign& design, TStudyPlotKind asked);

// Draws the study's cells into `chart` as `kind` (Lines or HeatMap).
void DrawStudy(const TStudyRequest& request, const TStudyResult& result, TStudyPlotKind kind,
               TStudyPlotMeasure measure, TChartSink& chart);

}  // namespace lexidrift
