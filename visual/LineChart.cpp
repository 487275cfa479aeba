/*
 * Stores up to MaxSeriesCount series of coloured, labelled points and paints them as a line chart
 * on any painter. The setters only change fields and ask for a repaint; the picture is worked out
 * afresh in Render, which both paintEvent and outside callers use. Render has LayOut turn the
 * title, captions, fonts and data into one TLayout, and the Draw methods take the plot rectangle
 * and the value-to-pixel mapping from it. They share the painter too, so their order decides what
 * covers what, and some pen and clip settings carry over from one to the next.
 */
#include "visual/LineChart.h"

#include "winlib/Accessible.h"

#include <QFontMetrics>
#include <QLineF>
#include <QPaintEvent>
#include <QPainter>
#include <QPolygonF>
#include <QVector>
#include <algorithm>
#include <cmath>
#include <limits>

namespace lexidrift {

namespace {

constexpr int Gap = 4;        // pixels between the chart's parts
constexpr int TickLength = 4;
// Left-axis labels stand at least two text lines apart.
constexpr double LabelPitchInLines = 2.0;
// More ticks than any plot has pixel rows for: a bound for odd increments.
constexpr int MaxTicks = 1000;
// Colours are kept as 0xRRGGBB; the chart draws no transparency.
constexpr std::uint32_t RgbMask = 0xFFFFFF;

// A readable step of at least `raw`: 1, 2 or 5 times a power of ten.
double NiceStep(double raw) {
    // Zero, negative, NaN and infinite input have no usable logarithm; 1 keeps the result a
    // positive step that callers can divide by.
    if (!(raw > 0) || !std::isfinite(raw)) return 1;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double m : {1.0, 2.0, 5.0, 10.0})
        if (m * power >= raw * (1 - 1e-9)) return m * power;
    return 10 * power;
}

QString NumberText(double v) {
    // Axis values: integers without decimals, others with as few as needed.
    if (std::abs(v - std::round(v)) < 1e-9) return QString::number(static_cast<long long>(std::llround(v)));
    // Six significant digits hide the rounding left in computed ticks: 0.30000000000000004 reads
    // 0.3.
    return QString::number(v, 'g', 6);
}

}  // namespace

TLineChart::TLineChart(QWidget* parent) : QWidget(parent), FSeries(DefaultSeriesCount) {
    // Tells Qt not to clear the widget before painting, which holds only as long as Render fills
    // the whole target with FBackground.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // A copy taken once: a later change of the widget's font reaches the title and labels, which
    // read font() at each paint, but not this caption.
    FLeftCaptionFont = font();
    SetAccessibleRole(this, QAccessible::Chart);
}

// Called by each setter that changes the title or a caption. A tooltip present at that moment
// keeps the description from being set.
void TLineChart::UpdateAccessibleText() {
    // A screen reader announces the chart by its title, and, where no hint
    // says more, by what it plots against what.
    setAccessibleName(FTitle.join(QLatin1Char(' ')));
    if (toolTip().isEmpty() && !FLeftCaption.isEmpty() && !FBottomCaption.isEmpty())
        setAccessibleDescription(FLeftCaption + QStringLiteral(" against ") + FBottomCaption);
}

void TLineChart::SetTitle(const QString& title) {
    // Replaces all earlier lines. An empty title still counts as one line, so LayOut keeps a blank
    // row for it.
    FTitle = QStringList{title};
    UpdateAccessibleText();
    update();
}

void TLineChart::AddTitleLine(const QString& line) {
    FTitle.append(line);
    UpdateAccessibleText();
    update();
}

void TLineChart::SetTitleVisible(bool visible) {
    FTitleVisible = visible;
    update();
}

// The range is stored even when `automatic` is true, but LeftRange then ignores it and reads the
// data.
void TLineChart::SetLeftAxis(bool automatic, const QString& caption, double min, double max) {
    FLeftAutomatic = automatic;
    FLeftMin = min;
    FLeftMax = max;
    FLeftCaption = caption;
    UpdateAccessibleText();
    update();
}

void TLineChart::SetLeftCaption(const QString& caption) {
    FLeftCaption = caption;
    UpdateAccessibleText();
    update();
}

void TLineChart::SetLeftCaptionFont(const QFont& font) {
    FLeftCaptionFont = font;
    update();
}

void TLineChart::SetLeftIncrement(double increment) {
    FLeftIncrement = increment;
    update();
}

void TLineChart::SetBottomCaption(const QString& caption) {
    FBottomCaption = caption;
    UpdateAccessibleText();
    update();
}

void TLineChart::SetBottomLabelsFromPoints(bool fromPoints) {
    FBottomFromPoints = fromPoints;
    update();
}

void TLineChart::SetBottomLabelSeparation(double share) {
    FBottomSeparation = std::max(0.0, share);
    update();
}

void TLineChart::SetBackground(const QColor& colour) {
    FBackground = colour;
    update();
}

void TLineChart::SetBottomScale(TBottomScale scale) {
    FBottomScale = scale;
    update();
}

void TLineChart::SetSeriesCount(int count) {
    // The lower bound of 1 means FSeries is never empty, so its first element can be used without
    // a check. Growing may move the series in memory, which ends any reference obtained from
    // Summary.
    FSeries.resize(static_cast<std::size_t>(std::clamp(count, 1, MaxSeriesCount)));
    update();
}

void TLineChart::SetSeriesTitle(int series, const QString& title) {
    if (series >= 0 && series < SeriesCount()) FSeries[static_cast<std::size_t>(series)].Title = title;
    update();
}

QString TLineChart::SeriesTitle(int series) const {
    if (series < 0 || series >= SeriesCount()) return {};
    return FSeries[static_cast<std::size_t>(series)].Title;
}

void TLineChart::SetLegendVisible(bool visible) {
    FLegendVisible = visible;
    update();
}

void TLineChart::SetInterval(int series, std::int64_t index, double low, double high) {
    // The point must exist already: add the points first, then their intervals.
    if (series < 0 || series >= SeriesCount() || index < 0 || index >= PointCount(series)) return;
    TSeries& s = FSeries[static_cast<std::size_t>(series)];
    const auto count = static_cast<std::size_t>(s.Points.Count());
    // Low and High grow together, to the number of points held now. With 10 points, a first
    // interval at index 3 makes 10 entries in each, nine of them NaN. Points added later have no
    // entry until the next call here grows the vectors, so readers must check the index against
    // their size, not against the point count.
    if (s.Low.size() < count) {
        s.Low.resize(count, std::numeric_limits<double>::quiet_NaN());
        s.High.resize(count, std::numeric_limits<double>::quiet_NaN());
    }
    s.Low[static_cast<std::size_t>(index)] = low;
    s.High[static_cast<std::size_t>(index)] = high;
    update();
}

bool TLineChart::HasInterval(int series, std::int64_t index) const {
    // Both ends must be finite. An unknown series or index yields NaN from the two getters and so
    // ends up as false here.
    return std::isfinite(IntervalLow(series, index)) && std::isfinite(IntervalHigh(series, index));
}

double TLineChart::IntervalLow(int series, std::int64_t index) const {
    if (series < 0 || series >= SeriesCount() || index < 0) return std::numeric_limits<double>::quiet_NaN();
    const TSeries& s = FSeries[static_cast<std::size_t>(series)];
    return static_cast<std::size_t>(index) < s.Low.size() ? s.Low[static_cast<std::size_t>(index)]
                                                          : std::numeric_limits<double>::quiet_NaN();
}

double TLineChart::IntervalHigh(int series, std::int64_t index) const {
    if (series < 0 || series >= SeriesCount() || index < 0) return std::numeric_limits<double>::quiet_NaN();
    const TSeries& s = FSeries[static_cast<std::size_t>(series)];
    return static_cast<std::size_t>(index) < s.High.size() ? s.High[static_cast<std::size_t>(index)]
                                                           : std::numeric_limits<double>::quiet_NaN();
}

void TLineChart::SetIntervalStyle(TIntervalStyle style) {
    FIntervalStyle = style;
    update();
}

// A quick test for whether DrawIntervals has anything to look at. It is true as soon as a series
// has interval storage, even if each entry is NaN.
bool TLineChart::HasIntervals() const {
    for (const TSeries& s : FSeries)
        if (!s.Low.empty()) return true;
    return false;
}

void TLineChart::ClearSeries() {
    // Points and intervals go together, because the interval vectors are indexed by point and must
    // not be longer than the series. Titles and the number of series stay.
    for (TSeries& s : FSeries) {
        s.Points.Clear();
        s.Low.clear();
        s.High.clear();
    }
    update();
}

void TLineChart::AddPoint(int series, const QString& label, double value, const QColor& colour) {
    if (series < 0 || series >= SeriesCount()) return;
    TSeriesSummary& points = FSeries[static_cast<std::size_t>(series)].Points;
    bool isNumber = false;
    // The label must survive the way to a number and back: "42" is kept as a number, while "007"
    // would come back as "7" and so stays text, as does "1.5".
    const qlonglong number = label.toLongLong(&isNumber);
    // Decimal labels are kept as numbers; only other texts are stored.
    if (isNumber && QString::number(number) == label)
        points.Append(value, colour.rgb() & RgbMask, number);
    else
        points.Append(value, colour.rgb() & RgbMask, label.toStdString());
    update();
}

void TLineChart::AddPoint(int series, std::int64_t label, double value, const QColor& colour) {
    if (series < 0 || series >= SeriesCount()) return;
    // rgb() sets the top byte to 0xFF for opaque; the mask removes it to leave plain 0xRRGGBB.
    FSeries[static_cast<std::size_t>(series)].Points.Append(value, colour.rgb() & RgbMask, label);
    update();
}

// An unknown series gives a shared empty summary instead of an error. PointCount is therefore 0
// for it, and PointAt needs no series check of its own.
const TSeriesSummary& TLineChart::Summary(int series) const {
    static const TSeriesSummary none;
    if (series < 0 || series >= SeriesCount()) return none;
    return FSeries[static_cast<std::size_t>(series)].Points;
}

std::int32_t TLineChart::PointCount(int series) const {
    return static_cast<std::int32_t>(Summary(series).Count());
}

std::int32_t TLineChart::MostPoints() const {
    std::int32_t points = 0;
    for (int i = 0; i < SeriesCount(); ++i) points = std::max(points, PointCount(i));
    return points;
}

// `index` must lie within the series. On the log scale the result is the exponent, so label "100"
// gives 2, and LayOut's range is in exponents as well. Labels that read as no number, as infinity,
// or as 0 or less on the log scale give NaN, which callers must test for.
double TLineChart::XOf(const TSeries& s, std::int64_t index) const {
    if (FBottomScale == TBottomScale::Points) return static_cast<double>(index);
    double x = std::numeric_limits<double>::quiet_NaN();
    if (!s.Points.HasText(index)) {
        x = static_cast<double>(s.Points.Number(index));
    } else {
        bool ok = false;
        const double v = QString::fromStdString(s.Points.Text(index)).toDouble(&ok);
        if (ok) x = v;
    }
    if (!std::isfinite(x) || (FBottomScale == TBottomScale::Log && !(x > 0)))
        return std::numeric_limits<double>::quiet_NaN();
    return FBottomScale == TBottomScale::Log ? std::log10(x) : x;
}

QString TLineChart::LabelAt(const TSeries& s, std::int32_t index) const {
    return s.Points.HasText(index) ? QString::fromStdString(s.Points.Text(index))
                                   : QString::number(s.Points.Number(index));
}

TLineChart::TChartPoint TLineChart::PointAt(int series, std::int32_t index) const {
    // Out of range returns the default point: 0, 0, no label and an invalid colour. Otherwise X is
    // the index, whatever the bottom scale is.
    if (index < 0 || index >= PointCount(series)) return {};
    const TSeries& s = FSeries[static_cast<std::size_t>(series)];
    return TChartPoint{static_cast<double>(index), s.Points.Value(index), LabelAt(s, index),
                       QColor::fromRgb(s.Points.Colour(index))};
}

// Gives the range before LayOut rounds it out to the ticks. With automatic scaling and no data it
// is 0 to 1.
void TLineChart::LeftRange(double& min, double& max) const {
    if (!FLeftAutomatic) {
        min = FLeftMin;
        max = FLeftMax;
    } else {
        bool any = false;
        for (const TSeries& s : FSeries) {
            if (!s.Points.HasData()) continue;
            // `any` guards the first use: until a series with data is found, the caller's min and
            // max are not read, so they may come in uninitialised.
            min = any ? std::min(min, s.Points.Min()) : s.Points.Min();
            max = any ? std::max(max, s.Points.Max()) : s.Points.Max();
            any = true;
            // Intervals are part of what the axis must show.
            for (std::size_t i = 0; i < s.Low.size(); ++i) {
                if (!std::isfinite(s.Low[i]) || !std::isfinite(s.High[i])) continue;
                min = std::min(min, s.Low[i]);
                max = std::max(max, s.High[i]);
            }
        }
        if (!any) {
            min = 0;
            max = 1;
        }
    }
    if (!(max > min)) {
        // A flat curve or an inverted fixed range: give the axis some height.
        const double centre = min;
        // The range must have a height, since Py divides by it. A flat curve at 5 gives 4 to 6; a
        // fixed range of 10 to 2 is centred on its min and gives 9 to 11.
        min = centre - 1;
        max = centre + 1;
    }
}

struct TLineChart::TLayout {
    int Top = 0;        // below the title
    QRect Plot;         // empty when the target is too small for a plot
    double YMin = 0, YMax = 1;
    std::vector<double> Ticks;
    int LabelWidth = 0;  // of the widest tick label
    std::int32_t Points = 0;
    double XMin = 0, XMax = 1;

    double PlotW() const { return Plot.width() - 1; }
    double PlotH() const { return Plot.bottom() - Plot.top(); }
    // XMin falls on the plot's left pixel and XMax on its last: with left 50, width 101 and x from
    // 0 to 4, x = 1 lands at 75. The range must not be empty.
    double Px(double x) const { return Plot.left() + (x - XMin) * PlotW() / (XMax - XMin); }
    // Screen y grows downwards, so values are taken off the bottom: with top 10, bottom 110 and
    // values 0 to 50, 20 lands at 70.
    double Py(double y) const { return Plot.bottom() - (y - YMin) * PlotH() / (YMax - YMin); }
};

// Works in a fixed order, as each result feeds the next: title height, ranges, plot height, tick
// step, tick labels and last the plot's left edge.
TLineChart::TLayout TLineChart::LayOut(const QRect& target, const QFontMetrics& fm) const {
    TLayout layout;
    layout.Top = target.top() + Gap;
    if (FTitleVisible) {
        // Must match the way DrawTitle steps down its lines, or the plot would overlap the title.
        layout.Top += static_cast<int>(FTitle.size()) * fm.height();
        if (!FTitle.isEmpty()) layout.Top += Gap;
    }
    LeftRange(layout.YMin, layout.YMax);
    layout.Points = MostPoints();
    // Five points span 0 to 4. At least 1, so that a chart with one point or none still has a
    // width to divide by.
    layout.XMax = std::max<double>(1, layout.Points - 1);
    if (FBottomScale != TBottomScale::Points) {
        bool any = false;
        for (const TSeries& s : FSeries)
            for (std::int64_t i = 0; i < s.Points.Count(); ++i) {
                const double x = XOf(s, i);
                if (std::isnan(x)) continue;
                // The first usable x replaces the index-based defaults; later ones widen the
                // range.
                layout.XMin = any ? std::min(layout.XMin, x) : x;
                layout.XMax = any ? std::max(layout.XMax, x) : x;
                any = true;
            }
        if (!any) layout.XMin = 0, layout.XMax = 1;
        if (!(layout.XMax > layout.XMin)) {
            // One x only: it stands in the middle.
            layout.XMin -= 1;
            // A single x of 3 gives 2 to 4.
            layout.XMax += 1;
        }
    }

    // The plot's height sets the left axis' step, whose widest label sets
    // the plot's left edge.
    const int bottomCaptionHeight = FBottomCaption.isEmpty() ? 0 : fm.height() + Gap;
    // Tick labels are centred on their ticks, so the one at the top needs half a text line above
    // the plot.
    const int plotTop = layout.Top + fm.height() / 2;
    const int plotBottom = target.bottom() - Gap - bottomCaptionHeight - fm.height() - TickLength;
    const double plotH = plotBottom - plotTop;
    double yStep = FLeftIncrement > 0 ? FLeftIncrement : 0;
    if (yStep <= 0)
        yStep = NiceStep((layout.YMax - layout.YMin) * (fm.height() * LabelPitchInLines) / std::max(1.0, plotH));
    if (FLeftAutomatic) {
        // Out to the next labels, so that both ends of the curve are labelled.
        layout.YMin = std::floor(layout.YMin / yStep + 1e-9) * yStep;
        layout.YMax = std::ceil(layout.YMax / yStep - 1e-9) * yStep;
    }
    // A set increment counts from the lower end itself, a computed step from the first multiple in
    // range. For a fixed range of 3 to 98 and step 10, that is 3, 13, 23 against 10, 20, 30.
    const double startTick = FLeftIncrement > 0 ? layout.YMin : std::ceil(layout.YMin / yStep - 1e-9) * yStep;
    for (int n = 0; n < MaxTicks; ++n) {
        // Multiplied from the start rather than added up, so rounding errors do not pile up; the
        // tolerance below keeps a last tick that lies on YMax.
        const double v = startTick + n * yStep;
        if (v > layout.YMax + yStep * 1e-9) break;
        layout.Ticks.push_back(v);
    }
    for (const double v : layout.Ticks)
        layout.LabelWidth = std::max(layout.LabelWidth, fm.horizontalAdvance(NumberText(v)));
    // The caption is turned on its side, so its text height takes up width here.
    const int captionWidth = FLeftCaption.isEmpty() ? 0 : QFontMetrics(FLeftCaptionFont).height() + Gap;
    const QRect plot(QPoint(target.left() + Gap + captionWidth + layout.LabelWidth + TickLength + Gap, plotTop),
                     QPoint(target.right() - Gap - fm.horizontalAdvance(QStringLiteral("0000")) / 2, plotBottom));
    // At least two pixels each way, so the mapping has a distance of one or more to spread values
    // over. Otherwise Plot stays null and Render stops after the title.
    if (plot.width() >= 2 && plot.height() >= 2) layout.Plot = plot;
    return layout;
}

void TLineChart::DrawTitle(QPainter& painter, const QRect& target, const QFontMetrics& fm) const {
    // Title lines, centred above the plot.
    if (!FTitleVisible) return;
    painter.setPen(Qt::black);
    int top = target.top() + Gap;
    for (const QString& line : FTitle) {
        painter.drawText(QRect(target.left(), top, target.width(), fm.height()), Qt::AlignHCenter | Qt::AlignTop,
                         line);
        top += fm.height();
    }
}

void TLineChart::DrawLeftAxis(QPainter& painter, const QRect& target, const TLayout& layout,
                              const QFontMetrics& fm) const {
    // Ticks, labels and grid lines.
    const QRect& plot = layout.Plot;
    const QColor gridColour(220, 220, 220);
    for (const double v : layout.Ticks) {
        const int y = static_cast<int>(std::lround(layout.Py(v)));
        painter.setPen(gridColour);
        // Starts one pixel right of the plot's edge, leaving that column to the axis line.
        painter.drawLine(plot.left() + 1, y, plot.right(), y);
        painter.setPen(Qt::black);
        painter.drawLine(plot.left() - TickLength, y, plot.left(), y);
        painter.drawText(QRect(plot.left() - TickLength - Gap - layout.LabelWidth, y - fm.height() / 2,
                               layout.LabelWidth, fm.height()),
                         Qt::AlignRight | Qt::AlignVCenter, NumberText(v));
    }
    if (FLeftCaption.isEmpty()) return;
    // The caption, turned to read upwards, centred beside the plot; the text
    // rectangle reaches well beyond the plot so that a long caption is cut
    // by the target, not by its own box.
    const int captionHeight = QFontMetrics(FLeftCaptionFont).height();
    constexpr int CaptionOverhang = 200;
    // The font, shift and rotation must not leak into the drawing that follows.
    painter.save();
    painter.setFont(FLeftCaptionFont);
    painter.setPen(Qt::black);
    painter.translate(target.left() + Gap, plot.center().y());
    painter.rotate(-90);
    // After the turn, local x runs up the target and local y to the right. The box is centred on
    // the origin: a plot 300 high gives x from -350 with a width of 700.
    painter.drawText(QRect(-plot.height() / 2 - CaptionOverhang, 0, plot.height() + 2 * CaptionOverhang, captionHeight),
                     Qt::AlignHCenter | Qt::AlignTop, FLeftCaption);
    painter.restore();
}

void TLineChart::DrawBottomAxis(QPainter& painter, const TLayout& layout, const QFontMetrics& fm) const {
    // Labels at least their width plus the separation apart.
    const QRect& plot = layout.Plot;
    const std::int32_t points = layout.Points;
    // Render draws the axis lines with this pen, as nothing changes it in between.
    painter.setPen(Qt::black);
    if (points > 0 && FBottomScale != TBottomScale::Points) {
        // A tick at every x a point stands at, labelled by the point's own
        // label, leaving out a label that would touch the last one drawn.
        std::vector<std::pair<double, QString>> marks;
        for (const TSeries& s : FSeries)
            for (std::int64_t i = 0; i < s.Points.Count(); ++i) {
                const double x = XOf(s, i);
                if (!std::isnan(x)) marks.emplace_back(x, LabelAt(s, static_cast<std::int32_t>(i)));
            }
        // Marks were gathered series by series; in order of x, equal values become neighbours and
        // labels can be placed from left to right.
        std::sort(marks.begin(), marks.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        double lastRight = -std::numeric_limits<double>::infinity();
        // NaN equals nothing, so the first mark is never taken for a repeat, just as minus
        // infinity above lets its label through.
        double lastX = std::numeric_limits<double>::quiet_NaN();
        for (const auto& [value, text] : marks) {
            if (value == lastX) continue;
            lastX = value;
            const int x = static_cast<int>(std::lround(layout.Px(value)));
            painter.drawLine(x, plot.bottom(), x, plot.bottom() + TickLength);
            const int w = fm.horizontalAdvance(text);
            // The tick is already drawn; only the text is left out. With the last label ending at
            // 120 and a space 4 wide, a 30-pixel label centred at 135 would start at 120 and is
            // dropped, while one at 140 starts at 125 and fits.
            if (x - w / 2.0 < lastRight + fm.horizontalAdvance(QLatin1Char(' '))) continue;
            painter.drawText(QRect(x - w / 2 - 1, plot.bottom() + TickLength, w + 2, fm.height()),
                             Qt::AlignHCenter | Qt::AlignTop, text);
            lastRight = x + w / 2.0;
        }
    } else if (points > 0) {
        const TSeries& labelled = FSeries[0].Points.Count() >= points ? FSeries[0] : FSeries[1];
        auto label = [&](std::int32_t i) { return FBottomFromPoints ? LabelAt(labelled, i) : QString::number(i); };
        // Measuring just the first and last label keeps the cost the same for any length; a wider
        // one between them does not count.
        const int widest = std::max(fm.horizontalAdvance(label(0)), fm.horizontalAdvance(label(points - 1)));
        const double needed = widest * (1.0 + FBottomSeparation) + 1;
        const double perPoint = points > 1 ? layout.PlotW() / layout.XMax : layout.PlotW();
        // A 40-pixel label with separation 0.3 needs 53 pixels; at 2 pixels per point that is 26.5
        // points, so each 50th is labelled. The floor of 1 matters because NiceStep can return
        // fractions, which would be cut to 0 and keep the loop from ending.
        const auto step = static_cast<std::int32_t>(std::max(1.0, NiceStep(needed / perPoint)));
        for (std::int32_t i = 0; i < points; i += step) {
            const int x = static_cast<int>(std::lround(layout.Px(i)));
            painter.drawLine(x, plot.bottom(), x, plot.bottom() + TickLength);
            const QString text = label(i);
            const int w = fm.horizontalAdvance(text);
            painter.drawText(QRect(x - w / 2 - 1, plot.bottom() + TickLength, w + 2, fm.height()),
                             Qt::AlignHCenter | Qt::AlignTop, text);
            // Leaves before adding the step could overflow the index.
            if (i > std::numeric_limits<std::int32_t>::max() - step) break;
        }
    }
    if (!FBottomCaption.isEmpty())
        painter.drawText(QRect(plot.left(), plot.bottom() + TickLength + fm.height() + Gap / 2, plot.width(),
                               fm.height()),
                         Qt::AlignHCenter | Qt::AlignTop, FBottomCaption);
}

void TLineChart::DrawSeries(QPainter& painter, const QRect& target, const TLayout& layout) const {
    // The series, from their summaries folded into pixel columns; columns
    // lie right of the plot's left edge, so rounding is + 0.5.
    painter.setClipRect(layout.Plot.adjusted(0, -1, 1, 1).intersected(target));
    QVector<QLineF> lines;
    for (const TSeries& s : FSeries) {
        // Folding needs a column for each index, so a point without an x walks back to the nearest
        // earlier one that has it.
        const auto column = [&](std::int64_t i) {
            // Points without an x on the scale fold into their neighbour's column.
            double x = XOf(s, i);
            for (std::int64_t j = i; std::isnan(x) && j > 0;) x = XOf(s, --j);
            if (std::isnan(x)) x = FBottomScale == TBottomScale::Points ? 0 : std::nan("");
            // NaN cannot be converted to int, so points with no usable x before them go to the
            // left edge.
            return std::isnan(x) ? layout.Plot.left() : static_cast<int>(layout.Px(x) + 0.5);
        };
        // Each stroke has one colour and is drawn in one call. Its X values are already pixel
        // columns from `column`, while its Y values are still data values and go through Py.
        for (const TSeriesSummary::TStroke& stroke : s.Points.Strokes(column)) {
            lines.clear();
            for (const TSeriesSummary::TSegment& g : stroke.Segments)
                lines.append(QLineF(g.X1, layout.Py(g.Y1), g.X2, layout.Py(g.Y2)));
            painter.setPen(QPen(QColor::fromRgb(stroke.Colour), 1));
            painter.drawLines(lines);
        }
    }
}

void TLineChart::DrawIntervals(QPainter& painter, const TLayout& layout) const {
    // Under the lines: a band of the series' colour, light enough that the
    // lines and the grid show through it, or bars with end caps.
    constexpr int BandAlpha = 56;
    constexpr int CapHalfWidth = 4;
    painter.save();
    painter.setClipRect(layout.Plot.adjusted(0, -1, 1, 1));
    for (const TSeries& s : FSeries) {
        if (s.Low.empty() || s.Points.Count() == 0) continue;
        // The first point's colour stands for the whole series here, as it does in the legend.
        const QColor colour = QColor::fromRgb(s.Points.Colour(0));
        const auto count = static_cast<std::int64_t>(s.Low.size());
        // `i` must be below the size of Low. A point needs two finite ends and an x on the scale
        // to be drawn.
        auto usable = [&](std::int64_t i) {
            return std::isfinite(s.Low[static_cast<std::size_t>(i)]) &&
                   std::isfinite(s.High[static_cast<std::size_t>(i)]) && !std::isnan(XOf(s, i));
        };
        if (FIntervalStyle == TIntervalStyle::Bars) {
            painter.setPen(QPen(colour, 1));
            for (std::int64_t i = 0; i < count; ++i) {
                if (!usable(i)) continue;
                const double x = layout.Px(XOf(s, i));
                const double top = layout.Py(s.High[static_cast<std::size_t>(i)]);
                const double bottom = layout.Py(s.Low[static_cast<std::size_t>(i)]);
                painter.drawLine(QLineF(x, top, x, bottom));
                painter.drawLine(QLineF(x - CapHalfWidth, top, x + CapHalfWidth, top));
                painter.drawLine(QLineF(x - CapHalfWidth, bottom, x + CapHalfWidth, bottom));
            }
            continue;
        }
        QColor fill = colour;
        fill.setAlpha(BandAlpha);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        // One polygon per run of points that have an interval: along the
        // upper ends, back along the lower ones; a lone point is a bar.
        for (std::int64_t i = 0; i < count;) {
            if (!usable(i)) {
                ++i;
                continue;
            }
            std::int64_t end = i;
            while (end < count && usable(end)) ++end;
            QPolygonF band;
            for (std::int64_t j = i; j < end; ++j)
                band << QPointF(layout.Px(XOf(s, j)), layout.Py(s.High[static_cast<std::size_t>(j)]));
            // `j` is signed because it reaches -1 after a run that starts at point 0.
            for (std::int64_t j = end - 1; j >= i; --j)
                band << QPointF(layout.Px(XOf(s, j)), layout.Py(s.Low[static_cast<std::size_t>(j)]));
            if (end - i == 1) {
                // The line needs a pen, which fills do without; it is switched off again so that
                // the next band gets no outline.
                painter.setPen(QPen(colour, 1));
                painter.drawLine(band[0], band[1]);
                painter.setPen(Qt::NoPen);
            } else {
                painter.drawPolygon(band);
            }
            i = end;
        }
    }
    painter.restore();
}

void TLineChart::DrawMarkers(QPainter& painter, const TLayout& layout) const {
    // On a numeric scale the points are few and uneven: each is marked.
    constexpr double MarkerHalfWidth = 2.5;
    painter.save();
    // Wider than the plot by more than half a marker, so that markers on the edge are not cut. The
    // restore at the end brings back the clip of DrawSeries.
    painter.setClipRect(layout.Plot.adjusted(-4, -4, 4, 4));
    painter.setPen(Qt::NoPen);
    for (const TSeries& s : FSeries)
        for (std::int64_t i = 0; i < s.Points.Count(); ++i) {
            const double x = XOf(s, i), y = s.Points.Value(i);
            if (std::isnan(x) || !std::isfinite(y)) continue;
            painter.setBrush(QColor::fromRgb(s.Points.Colour(i)));
            painter.drawRect(QRectF(layout.Px(x) - MarkerHalfWidth, layout.Py(y) - MarkerHalfWidth,
                                    2 * MarkerHalfWidth, 2 * MarkerHalfWidth));
        }
    painter.restore();
}

void TLineChart::DrawLegend(QPainter& painter, const TLayout& layout, const QFontMetrics& fm) const {
    std::vector<const TSeries*> shown;
    for (const TSeries& s : FSeries)
        if (s.Points.Count() > 0 && !s.Title.isEmpty()) shown.push_back(&s);
    if (shown.empty()) return;
    constexpr int Swatch = 18;
    int width = 0;
    for (const TSeries* s : shown) width = std::max(width, fm.horizontalAdvance(s->Title));
    // With a widest title of 60 pixels the box is 12 + 18 + 60 = 90 wide: a gap, the swatch, a
    // gap, the text and a gap. Two titles in 15-pixel lines make it 4 + 30 + 4 = 38 high.
    const QRect box(layout.Plot.right() - Gap - (3 * Gap + Swatch + width), layout.Plot.top() + Gap,
                    3 * Gap + Swatch + width, Gap + static_cast<int>(shown.size()) * fm.height() + Gap);
    painter.save();
    painter.setPen(QColor(160, 160, 160));
    painter.setBrush(Qt::white);
    painter.drawRect(box);
    int y = box.top() + Gap;
    for (const TSeries* s : shown) {
        const QColor colour = QColor::fromRgb(s->Points.Colour(0));
        painter.setPen(QPen(colour, 2));
        painter.drawLine(box.left() + Gap, y + fm.height() / 2, box.left() + Gap + Swatch, y + fm.height() / 2);
        painter.setPen(Qt::black);
        painter.drawText(QRect(box.left() + 2 * Gap + Swatch, y, width + Gap, fm.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, s->Title);
        y += fm.height();
    }
    painter.restore();
}

void TLineChart::Render(QPainter& painter, const QRect& target) const {
    // Paired with the restore at the end, so a caller's painter gets back its own clip, font and
    // pens.
    painter.save();
    painter.setClipRect(target);
    painter.fillRect(target, FBackground);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setFont(font());
    const QFontMetrics fm(font());
    // Drawn before the layout is checked, so the title shows even where no plot fits.
    DrawTitle(painter, target, fm);
    const TLayout layout = LayOut(target, fm);
    if (!layout.Plot.isNull()) {
        DrawLeftAxis(painter, target, layout, fm);
        DrawBottomAxis(painter, layout, fm);
        // Axis lines.
        const QRect& plot = layout.Plot;
        painter.drawLine(plot.left(), plot.top(), plot.left(), plot.bottom());
        painter.drawLine(plot.left(), plot.bottom(), plot.right(), plot.bottom());
        // Later calls cover earlier ones: bands lie over the grid but under the curves, markers on
        // top of the curves, and the legend's white box over everything else.
        if (HasIntervals()) DrawIntervals(painter, layout);
        DrawSeries(painter, target, layout);
        if (FBottomScale != TBottomScale::Points) DrawMarkers(painter, layout);
        if (FLegendVisible) DrawLegend(painter, layout, fm);
    }
    painter.restore();
}

void TLineChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    Render(painter, rect());
}

}  // namespace lexidrift
