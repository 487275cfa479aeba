#pragma once
// The statistics graph window: an experiment's result as a line chart, and
// the menu "Graph Options" to print, copy or close it.

#include <QMainWindow>
#include <string>
#include <vector>

#include "experiments/ExperimentSinks.h"

#include <QColor>
#include <QImage>
#include <QSize>

class QAction;
class QMenu;
class QPrinter;

namespace lexidrift {

class TLineChart;
class TWindowPlacement;

// The colours the experiments give to their points.
QColor SeriesColour(TSeriesColour colour);
// The look of the statistics chart before any experiment: white, the title
// "TChart", the two series "Convergence" and "Second Series".
void SetUpStatsChart(TLineChart& chart);
// A picture of the chart on white, `size` in screen pixels, drawn with
// `scale` device pixels per screen pixel.
QImage ChartPicture(const TLineChart& chart, const QSize& size, qreal scale);
// The chart scaled to fill the printer's page within its margins.
void PrintChart(const TLineChart& chart, QPrinter& printer);

class TStatsGraph : public QMainWindow, public TChartSink {
public:
    explicit TStatsGraph(QWidget* parent = nullptr);

    // TChartSink
    void ClearSeries() override;
    void SetTitle(const std::string& title) override;
    void AddTitleLine(const std::string& line) override;
    void SetLeftAxis(bool automatic, const std::string& caption, double min, double max) override;
    void SetBottomCaption(const std::string& caption) override;
    void SetSeriesHeading(int series, const std::string& heading) override;
    void AddPoint(int series, const std::string& label, double value, TSeriesColour colour) override;
    void SetSeriesCount(int count) override;
    void SetSeriesTitle(int series, const std::string& title) override;
    void SetLegendVisible(bool visible) override;
    void SetInterval(int series, std::int64_t index, double low, double high) override;
    void SetIntervalStyle(TIntervalStyle style) override;
    void SetBottomScale(TBottomScale scale) override;
    void Repaint() override;
    void ShowNormal() override;
    void ShowBeside() override;

    // Where ShowBeside places the window; without one it shows where it stands.
    void SetPlacement(const TWindowPlacement* placement) { FPlacement = placement; }

    void Print1Click();
    void CopyToClipboard1Click();
    void CopyData1Click();
    void Close1Click();

    // The series that hold data as tab-separated text: a row of headings
    // (the bottom axis's caption over the labels, what each series is over
    // its values), then one row per point, the values to six significant
    // digits.
    std::string SeriesAsText() const;
    static constexpr int ShownDigits = 6;

    TLineChart* ActiveChart = nullptr;
    QMenu* GraphOptions1 = nullptr;
    QAction* Print1 = nullptr;
    QAction* CopyToClipboard1 = nullptr;
    QAction* Close1 = nullptr;
    QAction* CopyDataToClipboard1 = nullptr;

private:
    const TWindowPlacement* FPlacement = nullptr;
    std::vector<std::string> FHeadings;  // by series; none given: the series' title
};

}  // namespace lexidrift
