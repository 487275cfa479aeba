/*
 * While a TRecordingChartFiles object lives, the command line gets its charts from it, and their
 * drawing calls land in its public Chart for the test to read. Making a chart resets that record,
 * so it describes the last one made. The charts hold only a reference to the record, so the
 * TRecordingChartFiles object has to outlive them.
 */
#pragma once
// Chart files that record what a command draws instead of painting it: the
// chart as the painter is handed it, for tests that hold it against the
// command's own tables.

#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/PlotOutput.h"
#include "experiments/ChartFile.h"

namespace clitest {

// Low and High stay NaN until SetInterval reaches the point, which tells a point without an
// interval from one whose interval has no width.
struct TRecordedPoint {
    std::string Label;
    double Value = 0;
    lexidrift::TSeriesColour Colour{};
    double Low = std::nan(""), High = std::nan("");
};

struct TRecordedChart {
    std::vector<std::string> Title;
    // Until SetSeriesCount raises this, points for series 2 and above are dropped.
    int SeriesCount = 2;
    std::map<int, std::string> SeriesTitles;
    std::map<int, std::vector<TRecordedPoint>> Series;
    // This and the next two stay empty until their setter is called, so a test can see that a call
    // was never made.
    std::optional<lexidrift::TBottomScale> Scale;
    std::optional<lexidrift::TIntervalStyle> Style;
    std::optional<lexidrift::THeatMap> HeatMap;
    bool Legend = false;
    int Writes = 0;
};

class TRecordingChart : public lexidrift::TChartFile {
public:
    explicit TRecordingChart(TRecordedChart& into) : FInto(into) { FInto = TRecordedChart(); }
    void ClearSeries() override { FInto.Series.clear(); }
    // Replaces the lines added so far, so it has to come before AddTitleLine.
    void SetTitle(const std::string& title) override { FInto.Title = {title}; }
    void AddTitleLine(const std::string& line) override { FInto.Title.push_back(line); }
    void AddPoint(int series, const std::string& label, double value, lexidrift::TSeriesColour colour) override {
        if (series >= FInto.SeriesCount) return;  // as the chart drops them
        FInto.Series[series].push_back({label, value, colour});
    }
    void SetSeriesCount(int count) override { FInto.SeriesCount = count; }
    void SetSeriesTitle(int series, const std::string& title) override { FInto.SeriesTitles[series] = title; }
    void SetLegendVisible(bool visible) override { FInto.Legend = visible; }
    // The point has to be added first: an index without a point is ignored, though the lookup
    // still leaves an empty entry for the series.
    void SetInterval(int series, std::int64_t index, double low, double high) override {
        auto& points = FInto.Series[series];
        if (index < 0 || static_cast<std::size_t>(index) >= points.size()) return;
        points[static_cast<std::size_t>(index)].Low = low;
        points[static_cast<std::size_t>(index)].High = high;
    }
    void SetIntervalStyle(lexidrift::TIntervalStyle style) override { FInto.Style = style; }
    void SetBottomScale(lexidrift::TBottomScale scale) override { FInto.Scale = scale; }
    void SetHeatMap(const lexidrift::THeatMap& map) override { FInto.HeatMap = map; }
    void Write(const std::string&) const override {}
    // Changes the record although const, since FInto is a reference. Write leaves the counter
    // alone.
    std::string Encode(const std::string&) const override {
        ++FInto.Writes;
        return "recorded chart\n";
    }

private:
    TRecordedChart& FInto;
};

// Given to the command line for the life of the object; the chart files it
// had before are given back at the end.
class TRecordingChartFiles : public lexidrift::TChartFiles {
public:
    // The earlier chart files are read before this object replaces them. Nested objects therefore
    // have to end in reverse order, or the wrong ones are given back.
    TRecordingChartFiles() : FBefore(lexidrift::cli::GivenChartFiles()) { lexidrift::cli::GiveChartFiles(this); }
    ~TRecordingChartFiles() override { lexidrift::cli::GiveChartFiles(FBefore); }
    // The length test refuses a path that is nothing but an extension.
    bool Writes(const std::string& path) const override {
        return path.size() > 4 && (path.ends_with(".svg") || path.ends_with(".png"));
    }
    std::string Formats() const override { return ".png or .svg"; }
    std::unique_ptr<lexidrift::TChartFile> Make(lexidrift::TChartSink*) const override {
        return std::make_unique<TRecordingChart>(Chart);
    }
    // Mutable because Make is const and yet hands out a reference through which the chart writes.
    mutable TRecordedChart Chart;

private:
    const lexidrift::TChartFiles* FBefore;
};

}  // namespace clitest
