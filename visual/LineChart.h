#pragma once
// A two-series line chart drawn with QPainter. Series grow without limit (the
// activity graph gains a point per series per iteration for as long as a run
// lasts), so the chart never draws point by point: each series keeps a
// summary of at most SummaryLimit blocks (first, last, minimum and maximum of
// the points in the block) and a drawing maps those blocks to the plot's
// pixel columns, keeping the minimum and maximum of every column so that a
// spike stays visible. Drawing therefore costs the same after a million
// points as after a thousand.

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <array>
#include <cstdint>
#include <vector>

class QPainter;
class QRect;

namespace lexidrift {

class TLineChart : public QWidget {
public:
    static constexpr int SeriesCount = 2;
    // Blocks kept per series; when a series outgrows it, neighbouring blocks
    // are merged pairwise and the block size doubles.
    static constexpr int SummaryLimit = 4096;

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

    void SetBackground(const QColor& colour);
    void SetSeriesTitle(int series, const QString& title);
    QString SeriesTitle(int series) const;

    // Series
    void ClearSeries();
    // Appends a point: x = the number of points the series already holds.
    // A series outside 0 .. SeriesCount - 1 is ignored.
    void AddPoint(int series, const QString& label, double value, const QColor& colour);
    // The same with a decimal label (kept as a number: no text per point).
    void AddPoint(int series, std::int64_t label, double value, const QColor& colour);
    std::int32_t PointCount(int series) const;
    TChartPoint PointAt(int series, std::int32_t index) const;

    // Draws the whole chart into `target` of any painter: the widget's own
    // paint, printing, clipboard bitmaps and offscreen PNG or SVG plots all
    // draw this same picture.
    void Render(QPainter& painter, const QRect& target) const;
    // A bitmap of the chart on a white background.
    QImage ToImage(const QSize& size) const;
    // Synchronous repaint, for callers that process no window events.
    void RepaintNow();

    // Line segments drawn by the last Render, for checking that drawing stays
    // bounded by the plot's width.
    std::int32_t LastSegmentCount() const { return FLastSegments; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct TBlock {
        double First = 0, Last = 0, Min = 0, Max = 0;
        QRgb Colour = 0;  // of the block's last point
    };
    struct TSeries {
        QString Title;
        std::vector<double> Values;        // y of every point
        std::vector<QRgb> Colours;         // colour of every point
        std::vector<std::int64_t> Numbers; // decimal labels
        std::vector<std::int32_t> TextIndex; // -1, or an index into Texts
        std::vector<QString> Texts;
        std::vector<TBlock> Blocks;        // the drawing summary
        std::int64_t BlockSize = 1;
        bool HasData = false;
        double Min = 0, Max = 0;
    };
    void Append(int series, std::int64_t number, std::int32_t textIndex, double value, const QColor& colour);
    void UpdateAccessibleText();
    QString LabelAt(const TSeries& s, std::int32_t index) const;

    std::array<TSeries, SeriesCount> FSeries;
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
    mutable std::int32_t FLastSegments = 0;
};

}  // namespace lexidrift
