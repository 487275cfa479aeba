#pragma once
// An experiment's or a study's chart drawn into a PNG or SVG file without a window on
// screen, by the same chart code and with the same set-up as the statistics
// graph window: the chart files of the desktop build (StatsChartFiles),
// with which the command line's `experiment --plot FILE` draws.

#include <QImage>
#include <QRect>
#include <QSize>
#include <memory>
#include <optional>
#include <string>

#include "experiments/ChartFile.h"
#include "experiments/ExperimentSinks.h"

class QPainter;

namespace lexidrift {

class TLineChart;

class TChartPlot : public TChartFile {
public:
    // Every call is passed on to `forward` as well, when one is given.
    explicit TChartPlot(TChartSink* forward = nullptr);
    ~TChartPlot() override;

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
    // From then on the file shows the heat map instead of the chart.
    void SetHeatMap(const THeatMap& map) override;
    void Repaint() override;
    void ShowNormal() override;
    void ShowBeside() override;

    // Writes the chart; the file's extension (.png or .svg, any case)
    // chooses the format. Throws std::runtime_error when it cannot.
    void Write(const std::string& path) const override;
    std::string Encode(const std::string& name) const override;
    const TLineChart& Chart() const { return *FChart; }
    const std::optional<THeatMap>& HeatMap() const { return FHeatMap; }

private:
    // Draws whichever the file shows.
    void Render(QPainter& painter, const QRect& target) const;
    QImage Picture(const QSize& size, qreal scale) const;

    TChartSink* FForward;
    std::unique_ptr<TLineChart> FChart;
    std::optional<THeatMap> FHeatMap;
};

// Whether the file name asks for a format that Write knows.
bool IsPlotFileName(const std::string& path);

// The chart files drawn by TChartPlot: what the desktop build's command line
// hands to --plot.
const TChartFiles* StatsChartFiles();

}  // namespace lexidrift
