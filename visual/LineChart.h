#pragma once
// A line chart drawn with QPainter, hand-written rather than taken from a
// chart library because it colours every point on its own, folds series of
// any length into the plot's pixel columns (TSeriesSummary), and draws the
// same picture on the screen, the printer, PNG and SVG. It has two series
// unless given more; any point may carry an interval, drawn as a band or as
// bars.

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <vector>

#include "experiments/ExperimentSinks.h"
#include "geometry/SeriesSummary.h"

class QFontMetrics;
class QPainter;
class QRect;

namespace lexidrift {

class TLineChart : public QWidget {
public:
    static constexpr int DefaultSeriesCount = 2;
    static constexpr int MaxSeriesCount = 64;

    struct TChartPoint {
        double X = 0;
        double Y = 0;
        QString Label;
        QColor Colour;
    };

    explicit TLineChart(QWidget* parent = nullptr);

    // Title: a list of text lines above the plot.
    void SetTitle(const QString& title);
    void AddTitleLine(const QString& line);
    QStringList Title() const { return FTitle; }
    void SetTitleVisible(bool visible);
    bool TitleVisible() const { return FTitleVisible; }

    // Left axis: automatic scaling of both ends to the data, or the fixed
    // range [min, max]. Increment 0 chooses a readable step by itself.
    void SetLeftAxis(bool automatic, const QString& caption, double min, double max);
    void SetLeftCaption(const QString& caption);
    void SetLeftCaptionFont(const QFont& font);
    void SetLeftIncrement(double increment);
    QString LeftCaption() const { return FLeftCaption; }
    bool LeftAutomatic() const { return FLeftAutomatic; }
    double LeftMinimum() const { return FLeftMin; }
    double LeftMaximum() const { return FLeftMax; }
    // The range the left axis shows now (the data's range when automatic).
    void LeftRange(double& min, double& max) const;

    // Bottom axis: its caption, and whether its labels are the points' own
    // labels (true) or their x values (false).
    void SetBottomCaption(const QString& caption);
    QString BottomCaption() const { return FBottomCaption; }
    void SetBottomLabelsFromPoints(bool fromPoints);
    // Labels of the bottom axis stand at least this share of their own width
    // apart (0.3 for 30 per cent).
    void SetBottomLabelSeparation(double share);

    // Where the points stand along the bottom axis: Points puts point i at
    // x = i; Linear and Log put it at the number its label reads (a label
    // that reads no number, or none above 0 on a log scale, is not drawn).
    void SetBottomScale(TBottomScale scale);
    TBottomScale BottomScale() const { return FBottomScale; }

    void SetBackground(const QColor& colour);
    // The number of series, 1 to MaxSeriesCount (two unless set); a smaller
    // count drops the series beyond it.
    void SetSeriesCount(int count);
    int SeriesCount() const { return static_cast<int>(FSeries.size()); }
    void SetSeriesTitle(int series, const QString& title);
    QString SeriesTitle(int series) const;
    // A legend of the series that have points and a title, in the plot's
    // upper right corner; off unless set.
    void SetLegendVisible(bool visible);

    // Intervals: point `index` of a series spans [low, high]; NaN ends, or
    // an index beyond the series, leave it without one. Drawn as a shaded
    // band along the series, or as a bar at each point.
    void SetInterval(int series, std::int64_t index, double low, double high);
    bool HasInterval(int series, std::int64_t index) const;
    double IntervalLow(int series, std::int64_t index) const;
    double IntervalHigh(int series, std::int64_t index) const;
    void SetIntervalStyle(TIntervalStyle style);
    TIntervalStyle IntervalStyle() const { return FIntervalStyle; }

    // Series
    void ClearSeries();
    // Appends a point: x = the number of points the series already holds.
    // A series outside 0 .. SeriesCount() - 1 is ignored.
    void AddPoint(int series, const QString& label, double value, const QColor& colour);
    // The same with a decimal label (kept as a number: no text per point).
    void AddPoint(int series, std::int64_t label, double value, const QColor& colour);
    std::int32_t PointCount(int series) const;
    TChartPoint PointAt(int series, std::int32_t index) const;

    // The points of a series, as the chart draws them.
    const TSeriesSummary& Summary(int series) const;

    // Draws the whole chart into `target` of any painter: the widget's own
    // paint, printing, clipboard bitmaps and offscreen PNG or SVG plots all
    // draw this same picture.
    void Render(QPainter& painter, const QRect& target) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct TSeries {
        QString Title;
        TSeriesSummary Points;
        // Empty until the series' first interval; then one per point, NaN
        // where a point has none.
        std::vector<double> Low, High;
    };
    // Where the parts of the chart go inside a target: the plot, the value
    // range and the ticks of the left axis.
    struct TLayout;
    TLayout LayOut(const QRect& target, const QFontMetrics& fm) const;
    void DrawTitle(QPainter& painter, const QRect& target, const QFontMetrics& fm) const;
    void DrawLeftAxis(QPainter& painter, const QRect& target, const TLayout& layout, const QFontMetrics& fm) const;
    void DrawBottomAxis(QPainter& painter, const TLayout& layout, const QFontMetrics& fm) const;
    void DrawSeries(QPainter& painter, const QRect& target, const TLayout& layout) const;
    void DrawIntervals(QPainter& painter, const TLayout& layout) const;
    void DrawMarkers(QPainter& painter, const TLayout& layout) const;
    void DrawLegend(QPainter& painter, const TLayout& layout, const QFontMetrics& fm) const;
    std::int32_t MostPoints() const;
    // The x of point `index` of a series on the bottom scale; NaN when it
    // has none there.
    double XOf(const TSeries& s, std::int64_t index) const;
    bool HasIntervals() const;
    void UpdateAccessibleText();
    QString LabelAt(const TSeries& s, std::int32_t index) const;

    std::vector<TSeries> FSeries;
    QStringList FTitle;
    bool FTitleVisible = true;
    QString FLeftCaption;
    QFont FLeftCaptionFont;
    bool FLeftAutomatic = true;
    double FLeftMin = 0, FLeftMax = 100;
    double FLeftIncrement = 0;
    QString FBottomCaption;
    bool FBottomFromPoints = true;
    double FBottomSeparation = 0.3;
    QColor FBackground = Qt::white;
    TBottomScale FBottomScale = TBottomScale::Points;
    TIntervalStyle FIntervalStyle = TIntervalStyle::Band;
    bool FLegendVisible = false;
};

}  // namespace lexidrift
