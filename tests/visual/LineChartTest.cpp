// The line chart: points and labels, bounded drawing of long series, spikes
// kept by the decimation, axes and titles.
#include <gtest/gtest.h>

#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "visual/LineChart.h"

namespace lexidrift {
namespace {

// The chart on white, as the statistics graph copies it.
QImage Picture(const TLineChart& chart, const QSize& size) {
    // A new QImage has undefined pixels, so the white fill must come before the drawing for colour
    // counts to mean anything.
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    chart.Render(painter, QRect(QPoint(0, 0), size));
    return image;
}

// A paint device that draws nothing and counts the lines drawn in one
// colour: how many segments a rendering of a series takes.
class TLineCounter : public QPaintDevice {
public:
    TLineCounter(const QSize& size, QRgb colour) : FSize(size), FEngine(colour) {}
    // QPaintDevice declares this const yet wants a pointer it can change, which is why FEngine is
    // mutable.
    QPaintEngine* paintEngine() const override { return &FEngine; }
    std::int64_t Lines() const { return FEngine.Lines; }

protected:
    // QPainter and the font code ask the device for its size and resolution. 96 dots per inch and
    // a pixel ratio of 1 give text an ordinary size, so the layout has room for a plot.
    int metric(PaintDeviceMetric m) const override {
        switch (m) {
            case PdmWidth: return FSize.width();
            case PdmHeight: return FSize.height();
            case PdmDpiX: case PdmDpiY: case PdmPhysicalDpiX: case PdmPhysicalDpiY: return 96;
            case PdmDepth: return 32;
            case PdmDevicePixelRatio: return 1;
            case PdmDevicePixelRatioScaled: return static_cast<int>(devicePixelRatioFScale());
            default: return 0;
        }
    }

private:
    // Counts only what arrives as lines. Paths, polygons, rectangles and text are swallowed, so a
    // series drawn as a path or polygon would count as zero.
    class TEngine : public QPaintEngine {
    public:
        explicit TEngine(QRgb colour) : Colour(colour & 0xffffff) {}
        // Must return true, or the painter stays inactive and nothing reaches the counter.
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        // Qt passes on only the parts of the state that changed, so the pen's colour is kept until
        // the next change of pen.
        void updateState(const QPaintEngineState& state) override {
            if (state.state() & DirtyPen) PenColour = state.pen().color().rgb() & 0xffffff;
        }
        // The painter may hand over lines in floating point or in integers, so both forms feed the
        // same count.
        void drawLines(const QLineF*, int count) override { Count(count); }
        void drawLines(const QLine*, int count) override { Count(count); }
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawPath(const QPainterPath&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawRects(const QRectF*, int) override {}
        void drawRects(const QRect*, int) override {}
        void drawTextItem(const QPointF&, const QTextItem&) override {}
        Type type() const override { return User; }
        // One call can carry many lines, so the total grows by count and not by one. Axes and grid
        // drawn in other colours are left out.
        void Count(int count) {
            if (PenColour == Colour) Lines += count;
        }
        QRgb Colour, PenColour = 0;
        std::int64_t Lines = 0;
    };
    QSize FSize;
    mutable TEngine FEngine;
};

// The painter is ended before the total is read. Callers pick a colour that only the series uses,
// since other lines in it would be counted as well.
std::int64_t SeriesLines(const TLineChart& chart, const QSize& size, QRgb colour) {
    TLineCounter counter(size, colour);
    QPainter painter(&counter);
    chart.Render(painter, QRect(QPoint(0, 0), size));
    painter.end();
    return counter.Lines();
}

// Matches the exact colour and ignores alpha. Pixels blended at smoothed edges do not count, so
// the tests compare against loose bounds.
int CountColour(const QImage& image, QRgb colour) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) n += (image.pixel(x, y) & 0xffffff) == (colour & 0xffffff);
    return n;
}

// The topmost row that holds the colour, or -1.
int TopRowOf(const QImage& image, QRgb colour) {
    // Rows are scanned from the top, so the first hit is already the answer.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xffffff) == (colour & 0xffffff)) return y;
    return -1;
}

// X is the point's index within its own series, whatever its label says. Both series therefore
// start at 0, and a repeated label still adds a point.
TEST(LineChart, EachSeriesCountsItsOwnPointsAndKeepsLabels) {
    TLineChart chart;
    chart.AddPoint(0, QStringLiteral("7"), 1.5, Qt::red);
    chart.AddPoint(0, QStringLiteral("7"), 2.5, Qt::red);  // same label: a second point
    chart.AddPoint(1, QStringLiteral("x=3"), -4, Qt::blue);
    chart.AddPoint(1, std::int64_t{12}, 8, Qt::blue);
    // A chart starts with two series, 0 and 1, so a point for series 2 is dropped without an
    // error.
    chart.AddPoint(2, QStringLiteral("ignored"), 0, Qt::blue);
    ASSERT_EQ(chart.PointCount(0), 2);
    ASSERT_EQ(chart.PointCount(1), 2);
    EXPECT_EQ(chart.PointAt(0, 1).X, 1);
    EXPECT_EQ(chart.PointAt(0, 1).Label, "7");
    EXPECT_EQ(chart.PointAt(0, 1).Y, 2.5);
    EXPECT_EQ(chart.PointAt(1, 0).X, 0);
    EXPECT_EQ(chart.PointAt(1, 0).Label, "x=3");
    EXPECT_EQ(chart.PointAt(1, 1).Label, "12");
    EXPECT_EQ(chart.PointAt(1, 1).Colour, QColor(Qt::blue));
    double lo = 0, hi = 0;
    chart.LeftRange(lo, hi);  // automatic: the data's range
    EXPECT_EQ(lo, -4);
    EXPECT_EQ(hi, 8);

    chart.SetTitle("First");
    chart.AddTitleLine("Second");
    chart.SetLeftAxis(true, "Caption", 5, 6);
    // Clearing removes points only; titles and the axis caption stay, and the numbering of a
    // series starts again at 0.
    chart.ClearSeries();
    EXPECT_EQ(chart.PointCount(0) + chart.PointCount(1), 0);
    EXPECT_EQ(chart.Title(), (QStringList{"First", "Second"}));
    EXPECT_EQ(chart.LeftCaption(), "Caption");
    chart.AddPoint(1, std::int64_t{1}, 0, Qt::blue);
    EXPECT_EQ(chart.PointAt(1, 0).X, 0);
}

TEST(LineChart, ShortSeriesIsDrawnPointToPoint) {
    TLineChart chart;
    chart.SetLeftAxis(false, "", 0, 100);
    // The labels are the same on purpose: the points are spread by their order, not by their
    // label.
    for (double v : {10.0, 90.0, 20.0, 20.0}) chart.AddPoint(0, std::int64_t{1}, v, QColor(255, 0, 0));
    const QImage image = Picture(chart, QSize(400, 300));
    // Four points make three segments, the flat one from 20 to 20 included.
    EXPECT_EQ(SeriesLines(chart, QSize(400, 300), qRgb(255, 0, 0)), 3);
    EXPECT_GT(CountColour(image, qRgb(255, 0, 0)), 100);
}

TEST(LineChart, LongSeriesDrawsBoundedSegmentsAndKeepsSpikes) {
    // A flat blue curve with one spike; segments must not grow with points.
    std::int64_t segments[2] = {0, 0};
    const int sizes[2] = {5000, 600000};
    for (int k = 0; k < 2; ++k) {
        TLineChart chart;
        chart.SetLeftAxis(false, "", 0, 100);
        for (int i = 0; i < sizes[k]; ++i) {
            // The spike sits at index 3333 of 5000 and at 400000 of 600000; the other values cycle
            // through 10, 11 and 12. A decimation that keeps only every n-th point would be likely
            // to lose it.
            const double v = i == sizes[k] * 2 / 3 ? 100 : 10 + (i % 3);
            chart.AddPoint(0, std::int64_t{i + 1}, v, QColor(0, 0, 255));
            chart.AddPoint(1, std::int64_t{i + 1}, 50, QColor(255, 0, 0));
        }
        ASSERT_EQ(chart.PointCount(0), sizes[k]);
        // Decimation belongs to the drawing alone: the stored series keeps its last value, 11 for
        // 5000 points and 12 for 600000.
        EXPECT_EQ(chart.PointAt(0, sizes[k] - 1).Y, 10 + (sizes[k] - 1) % 3);
        const QImage image = Picture(chart, QSize(400, 300));
        segments[k] = SeriesLines(chart, QSize(400, 300), qRgb(0, 0, 255));
        // At most four segments per pixel column of the 400 pixel image, 1600 in all.
        EXPECT_LE(segments[k], 2 * 2 * 400) << sizes[k];
        // The spike reaches the top of the plot, far above the flat curve
        // and the red line at 50.
        const int spikeTop = TopRowOf(image, qRgb(0, 0, 255));
        const int redTop = TopRowOf(image, qRgb(255, 0, 0));
        // Without this, the -1 for a missing spike would pass the comparison below.
        ASSERT_GE(spikeTop, 0);
        EXPECT_LT(spikeTop + 50, redTop) << sizes[k];
    }
    // 120 times as many points may cost no more than ten extra segments.
    EXPECT_LE(segments[1], segments[0] + 10);
}

TEST(LineChart, RendersIntoAnyPainterWithTitleAndCaptions) {
    TLineChart chart;
    chart.SetTitle("A title");
    chart.SetLeftAxis(true, "Left", 0, 0);
    chart.SetBottomCaption("Bottom");
    const QImage empty = Picture(chart, QSize(300, 200));  // no points: axes and texts only
    EXPECT_EQ(SeriesLines(chart, QSize(300, 200), qRgb(0, 0, 255)), 0);
    // Some pixels are no longer white, so axes and texts were drawn even without data to set a
    // range.
    EXPECT_LT(CountColour(empty, qRgb(255, 255, 255)), 300 * 200);
    // Values that are no numbers leave gaps: 1-2 and 4-5 are drawn.
    for (double v : {1.0, 2.0, std::nan(""), 4.0, 5.0, HUGE_VAL}) chart.AddPoint(1, std::int64_t{1}, v, Qt::blue);
    EXPECT_EQ(SeriesLines(chart, QSize(300, 200), qRgb(0, 0, 255)), 2);
    chart.ClearSeries();
    // Too small to hold a plot: nothing breaks.
    chart.AddPoint(0, std::int64_t{1}, 1, Qt::red);
    const QImage tiny = Picture(chart, QSize(8, 8));
    EXPECT_EQ(SeriesLines(chart, QSize(8, 8), qRgb(255, 0, 0)), 0);
    EXPECT_EQ(tiny.size(), QSize(8, 8));
}


// Rows of one column in an exact colour.
std::vector<int> RowsOf(const QImage& image, int x, QRgb colour) {
    // Rows come in ascending order, so front() is the topmost match and back() the lowest.
    std::vector<int> rows;
    for (int y = 0; y < image.height(); ++y)
        if ((image.pixel(x, y) & 0xffffff) == (colour & 0xffffff)) rows.push_back(y);
    return rows;
}

// The margin of 30 accepts pale red blended over white, yet rejects white and the grey grid, whose
// channels are equal.
bool Reddish(QRgb p) { return qRed(p) > qGreen(p) + 30 && qRed(p) > qBlue(p) + 30; }

TEST(LineChart, IntervalsSpanTheirEndsAsBandOrBars) {
    const QSize size(400, 300);
    // Builds the same three-point chart with or without intervals, so that two pictures differ
    // only by what the intervals add.
    auto make = [](bool intervals, TIntervalStyle style) {
        auto chart = std::make_unique<TLineChart>();
        chart->SetTitleVisible(false);
        chart->SetLeftAxis(false, "", 0, 1);
        // Grid lines at steps of 0.25 fall on both interval ends, so the plain chart shows in
        // which pixel rows the shading must start and stop.
        chart->SetLeftIncrement(0.25);
        chart->SetIntervalStyle(style);
        for (int i = 0; i < 3; ++i) {
            chart->AddPoint(0, std::int64_t{i}, 0.5, QColor(255, 0, 0));
            if (intervals) chart->SetInterval(0, i, 0.25, 0.75);
        }
        return chart;
    };
    // Where the grid puts 0.75 and 0.25, in a column between the points.
    const QImage plain = Picture(*make(false, TIntervalStyle::Band), size);
    // Column 150 of 400.
    const int between = size.width() * 3 / 8;
    const std::vector<int> grid = RowsOf(plain, between, qRgb(220, 220, 220));
    ASSERT_EQ(grid.size(), 3u);  // 1, 0.75 and 0.25: the line covers 0.5, the axis 0
    const int top = grid[1], bottom = grid[2];

    const QImage band = Picture(*make(true, TIntervalStyle::Band), size);
    for (int y = top + 1; y < bottom; ++y) EXPECT_TRUE(Reddish(band.pixel(between, y))) << y;
    // Just outside the interval, and just below the line for 1, nothing may be shaded.
    for (const int y : {top - 2, bottom + 2, grid[0] + 1}) EXPECT_FALSE(Reddish(band.pixel(between, y))) << y;

    // Bars stand at the points only; between them nothing is shaded.
    const QImage bars = Picture(*make(true, TIntervalStyle::Bars), size);
    std::vector<int> shaded;
    for (int y = 0; y < size.height(); ++y)
        if (Reddish(bars.pixel(between, y))) shaded.push_back(y);
    // In this column each reddish pixel must be the pure line colour; a pale band would add
    // further rows.
    EXPECT_EQ(shaded, RowsOf(bars, between, qRgb(255, 0, 0)));  // the line's own pixels only
    // Finds the leftmost column where pure red covers more than half the interval's height. The
    // flat line alone is far too thin for that, so the column belongs to a bar.
    int barColumn = -1;
    for (int x = 0; x < size.width() && barColumn < 0; ++x)
        if (RowsOf(bars, x, qRgb(255, 0, 0)).size() > static_cast<std::size_t>((bottom - top) / 2)) barColumn = x;
    ASSERT_GE(barColumn, 0);
    const std::vector<int> bar = RowsOf(bars, barColumn, qRgb(255, 0, 0));
    // The bar must end at the grid rows found for 0.75 and 0.25, give or take a pixel.
    EXPECT_NEAR(bar.front(), top, 1);
    EXPECT_NEAR(bar.back(), bottom, 1);
}

// The x centres of the point marks: runs of at least five marked rows in a column.
std::vector<double> MarkCentres(const QImage& image, QRgb colour) {
    std::vector<int> columns;
    for (int x = 0; x < image.width(); ++x) {
        int run = 0, best = 0;
        for (int y = 0; y < image.height(); ++y) {
            // Any other colour resets the run, so only unbroken vertical stretches count.
            run = (image.pixel(x, y) & 0xffffff) == (colour & 0xffffff) ? run + 1 : 0;
            best = std::max(best, run);
        }
        // Five rows in a row tell a mark from the thinner line that joins the points.
        if (best >= 5) columns.push_back(x);
    }
    std::vector<double> centres;
    // Neighbouring columns belong to one mark. Columns 48 to 51 give the centre 49.5, and the
    // search goes on after 51.
    for (std::size_t i = 0; i < columns.size();) {
        std::size_t j = i;
        while (j + 1 < columns.size() && columns[j + 1] == columns[j] + 1) ++j;
        centres.push_back((columns[i] + columns[j]) / 2.0);
        i = j + 1;
    }
    return centres;
}

TEST(LineChart, NumericScalesPlacePointsAtTheirLabels) {
    const QSize size(500, 300);
    for (const TBottomScale scale : {TBottomScale::Log, TBottomScale::Linear}) {
        TLineChart chart;
        chart.SetLeftAxis(false, "", 0, 1);
        chart.SetBottomScale(scale);
        const char* labels[] = {"1", "10", "100"};
        const double values[] = {0.2, 0.5, 0.8};
        for (int i = 0; i < 3; ++i) chart.AddPoint(0, QString::fromLatin1(labels[i]), values[i], QColor(255, 0, 0));
        // Positions are measured from the picture itself, so the test need not know the margins of
        // the plot.
        const std::vector<double> marks = MarkCentres(Picture(chart, size), qRgb(255, 0, 0));
        ASSERT_EQ(marks.size(), 3u);
        // 10 lies half way from 1 to 100 on a log scale, 9/99 of the way on a linear one.
        const double share = scale == TBottomScale::Log ? 0.5 : 9.0 / 99.0;
        // With the outer marks at 40 and 440, the middle one belongs at 240 on the log scale and
        // near 76.4 on the linear one.
        EXPECT_NEAR(marks[1], marks[0] + share * (marks[2] - marks[0]), 1.0);
    }
}

TEST(LineChart, TakesMoreSeriesWhenAskedAndDropsThemWhenNot) {
    TLineChart chart;
    EXPECT_EQ(chart.SeriesCount(), 2);
    chart.SetSeriesCount(5);
    chart.AddPoint(4, QStringLiteral("a"), 1, Qt::green);
    chart.SetInterval(4, 0, 0.5, 3);
    chart.SetInterval(4, 1, 0, 1);  // no such point
    EXPECT_EQ(chart.PointCount(4), 1);
    EXPECT_TRUE(chart.HasInterval(4, 0));
    EXPECT_FALSE(chart.HasInterval(4, 1));
    double lo = 0, hi = 0;
    chart.LeftRange(lo, hi);  // the interval counts as data
    // The point alone would give 1 to 1, so both limits come from its interval. A stored interval
    // for the missing point 1 would have pulled the lower limit down to 0.
    EXPECT_EQ(lo, 0.5);
    EXPECT_EQ(hi, 3);
    // Shrinking discards the points of series 4. Asking for its count still works and gives 0, and
    // new points for it are ignored.
    chart.SetSeriesCount(2);
    EXPECT_EQ(chart.PointCount(4), 0);
    chart.AddPoint(4, QStringLiteral("b"), 1, Qt::green);
    EXPECT_EQ(chart.PointCount(4), 0);
    chart.ClearSeries();
    EXPECT_FALSE(chart.HasInterval(0, 0));
}

}  // namespace
}  // namespace lexidrift
