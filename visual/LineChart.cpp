#include "visual/LineChart.h"

#include "winlib/Accessible.h"

#include <QFontMetrics>
#include <QImage>
#include <QLineF>
#include <QPaintEvent>
#include <QPainter>
#include <QVector>
#include <algorithm>
#include <cmath>
#include <limits>

namespace lexidrift {

namespace {

constexpr int Gap = 4;        // pixels between the chart's parts
constexpr int TickLength = 4;

// A readable step of at least `raw`: 1, 2 or 5 times a power of ten.
double NiceStep(double raw) {
    if (!(raw > 0) || !std::isfinite(raw)) return 1;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double m : {1.0, 2.0, 5.0, 10.0})
        if (m * power >= raw * (1 - 1e-9)) return m * power;
    return 10 * power;
}

QString NumberText(double v) {
    // Axis values: integers without decimals, others with as few as needed.
    if (std::abs(v - std::round(v)) < 1e-9) return QString::number(static_cast<long long>(std::llround(v)));
    return QString::number(v, 'g', 6);
}

}  // namespace

TLineChart::TLineChart(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    FLeftCaptionFont = font();
    SetAccessibleRole(this, QAccessible::Chart);
}

void TLineChart::UpdateAccessibleText() {
    // A screen reader announces the chart by its title, and, where no hint
    // says more, by what it plots against what.
    setAccessibleName(FTitle.join(QLatin1Char(' ')));
    if (toolTip().isEmpty() && !FLeftCaption.isEmpty() && !FBottomCaption.isEmpty())
        setAccessibleDescription(FLeftCaption + QStringLiteral(" against ") + FBottomCaption);
}

void TLineChart::SetTitle(const QString& title) {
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

void TLineChart::SetSeriesTitle(int series, const QString& title) {
    if (series >= 0 && series < SeriesCount) FSeries[static_cast<std::size_t>(series)].Title = title;
}

QString TLineChart::SeriesTitle(int series) const {
    if (series < 0 || series >= SeriesCount) return {};
    return FSeries[static_cast<std::size_t>(series)].Title;
}

void TLineChart::ClearSeries() {
    for (TSeries& s : FSeries) {
        const QString title = s.Title;
        s = TSeries{};
        s.Title = title;
    }
    update();
}

void TLineChart::AddPoint(int series, const QString& label, double value, const QColor& colour) {
    if (series < 0 || series >= SeriesCount) return;
    TSeries& s = FSeries[static_cast<std::size_t>(series)];
    bool isNumber = false;
    const qlonglong number = label.toLongLong(&isNumber);
    // Decimal labels are kept as numbers; only other texts are stored.
    if (isNumber && QString::number(number) == label) {
        Append(series, number, -1, value, colour);
    } else {
        s.Texts.push_back(label);
        Append(series, 0, static_cast<std::int32_t>(s.Texts.size() - 1), value, colour);
    }
}

void TLineChart::AddPoint(int series, std::int64_t label, double value, const QColor& colour) {
    if (series < 0 || series >= SeriesCount) return;
    Append(series, label, -1, value, colour);
}

void TLineChart::Append(int series, std::int64_t number, std::int32_t textIndex, double value, const QColor& colour) {
    TSeries& s = FSeries[static_cast<std::size_t>(series)];
    const QRgb rgb = colour.rgb();
    s.Values.push_back(value);
    s.Colours.push_back(rgb);
    s.Numbers.push_back(number);
    s.TextIndex.push_back(textIndex);
    if (std::isfinite(value)) {
        if (!s.HasData) {
            s.Min = s.Max = value;
            s.HasData = true;
        } else {
            s.Min = std::min(s.Min, value);
            s.Max = std::max(s.Max, value);
        }
    }

    const auto count = static_cast<std::int64_t>(s.Values.size());
    const std::int64_t inLast =
        s.Blocks.empty() ? s.BlockSize : count - 1 - static_cast<std::int64_t>(s.Blocks.size() - 1) * s.BlockSize;
    if (inLast >= s.BlockSize) {
        s.Blocks.push_back(TBlock{value, value, value, value, rgb});
    } else {
        TBlock& b = s.Blocks.back();
        b.Last = value;
        b.Min = std::min(b.Min, value);
        b.Max = std::max(b.Max, value);
        b.Colour = rgb;
    }
    if (static_cast<int>(s.Blocks.size()) > SummaryLimit) {
        // Merge neighbours pairwise: every block but the last is full, so
        // the merged blocks are full too, except perhaps the new last one.
        std::vector<TBlock> merged;
        merged.reserve(s.Blocks.size() / 2 + 1);
        for (std::size_t i = 0; i < s.Blocks.size(); i += 2) {
            TBlock b = s.Blocks[i];
            if (i + 1 < s.Blocks.size()) {
                const TBlock& n = s.Blocks[i + 1];
                b.Last = n.Last;
                b.Min = std::min(b.Min, n.Min);
                b.Max = std::max(b.Max, n.Max);
                b.Colour = n.Colour;
            }
            merged.push_back(b);
        }
        s.Blocks = std::move(merged);
        s.BlockSize *= 2;
    }
    update();
}

std::int32_t TLineChart::PointCount(int series) const {
    if (series < 0 || series >= SeriesCount) return 0;
    return static_cast<std::int32_t>(FSeries[static_cast<std::size_t>(series)].Values.size());
}

QString TLineChart::LabelAt(const TSeries& s, std::int32_t index) const {
    const auto i = static_cast<std::size_t>(index);
    const std::int32_t t = s.TextIndex[i];
    return t < 0 ? QString::number(s.Numbers[i]) : s.Texts[static_cast<std::size_t>(t)];
}

TLineChart::TChartPoint TLineChart::PointAt(int series, std::int32_t index) const {
    if (index < 0 || index >= PointCount(series)) return {};
    const TSeries& s = FSeries[static_cast<std::size_t>(series)];
    const auto i = static_cast<std::size_t>(index);
    return TChartPoint{static_cast<double>(index), s.Values[i], LabelAt(s, index), QColor::fromRgb(s.Colours[i])};
}

void TLineChart::LeftRange(double& min, double& max) const {
    if (!FLeftAutomatic) {
        min = FLeftMin;
        max = FLeftMax;
    } else {
        bool any = false;
        for (const TSeries& s : FSeries) {
            if (!s.HasData) continue;
            min = any ? std::min(min, s.Min) : s.Min;
            max = any ? std::max(max, s.Max) : s.Max;
            any = true;
        }
        if (!any) {
            min = 0;
            max = 1;
        }
    }
    if (!(max > min)) {
        // A flat curve or an inverted fixed range: give the axis some height.
        const double centre = min;
        min = centre - 1;
        max = centre + 1;
    }
}

void TLineChart::Render(QPainter& painter, const QRect& target) const {
    painter.save();
    painter.setClipRect(target);
    painter.fillRect(target, FBackground);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setFont(font());
    const QFontMetrics fm(font());
    const QFontMetrics capFm(FLeftCaptionFont);

    // Title lines, centred above the plot.
    int top = target.top() + Gap;
    if (FTitleVisible) {
        painter.setPen(Qt::black);
        for (const QString& line : FTitle) {
            painter.drawText(QRect(target.left(), top, target.width(), fm.height()), Qt::AlignHCenter | Qt::AlignTop,
                             line);
            top += fm.height();
        }
        if (!FTitle.isEmpty()) top += Gap;
    }

    double yMin = 0, yMax = 1;
    LeftRange(yMin, yMax);
    double yStep = FLeftIncrement > 0 ? FLeftIncrement : 0;

    std::int32_t points = 0;
    for (int i = 0; i < SeriesCount; ++i) points = std::max(points, PointCount(i));
    const double xMax = std::max<double>(1, points - 1);

    // The plot's height sets the left axis' step, whose widest label sets
    // the plot's left edge.
    const int bottomCaptionHeight = FBottomCaption.isEmpty() ? 0 : fm.height() + Gap;
    const int plotTop = top + fm.height() / 2;
    const int plotBottom = target.bottom() - Gap - bottomCaptionHeight - fm.height() - TickLength;
    const double plotH = plotBottom - plotTop;
    if (yStep <= 0) yStep = NiceStep((yMax - yMin) * (fm.height() * 2.0) / std::max(1.0, plotH));
    if (FLeftAutomatic) {
        // Out to the next labels, so that both ends of the curve are labelled.
        yMin = std::floor(yMin / yStep + 1e-9) * yStep;
        yMax = std::ceil(yMax / yStep - 1e-9) * yStep;
    }
    std::vector<double> ticks;
    {
        const double startTick = FLeftIncrement > 0 ? yMin : std::ceil(yMin / yStep - 1e-9) * yStep;
        constexpr int MaxTicks = 1000;
        for (int n = 0; n < MaxTicks; ++n) {
            const double v = startTick + n * yStep;
            if (v > yMax + yStep * 1e-9) break;
            ticks.push_back(v);
        }
    }
    int labelWidth = 0;
    for (const double v : ticks) labelWidth = std::max(labelWidth, fm.horizontalAdvance(NumberText(v)));
    const int captionWidth = FLeftCaption.isEmpty() ? 0 : capFm.height() + Gap;
    QRect plot(QPoint(target.left() + Gap + captionWidth + labelWidth + TickLength + Gap, plotTop),
               QPoint(target.right() - Gap - fm.horizontalAdvance(QStringLiteral("0000")) / 2, plotBottom));
    if (plot.width() < 2 || plot.height() < 2) {
        FLastSegments = 0;
        painter.restore();
        return;
    }

    const double plotW = plot.width() - 1;
    auto px = [&](double x) { return plot.left() + x * plotW / xMax; };
    auto py = [&](double y) { return plot.bottom() - (y - yMin) * plotH / (yMax - yMin); };

    // Left axis: ticks, labels and grid lines.
    const QColor gridColour(220, 220, 220);
    for (const double v : ticks) {
        const int y = static_cast<int>(std::lround(py(v)));
        painter.setPen(gridColour);
        painter.drawLine(plot.left() + 1, y, plot.right(), y);
        painter.setPen(Qt::black);
        painter.drawLine(plot.left() - TickLength, y, plot.left(), y);
        painter.drawText(QRect(plot.left() - TickLength - Gap - labelWidth, y - fm.height() / 2, labelWidth,
                               fm.height()),
                         Qt::AlignRight | Qt::AlignVCenter, NumberText(v));
    }
    if (!FLeftCaption.isEmpty()) {
        painter.save();
        painter.setFont(FLeftCaptionFont);
        painter.setPen(Qt::black);
        painter.translate(target.left() + Gap, plot.center().y());
        painter.rotate(-90);
        painter.drawText(QRect(-plot.height() / 2 - 200, 0, plot.height() + 400, capFm.height()),
                         Qt::AlignHCenter | Qt::AlignTop, FLeftCaption);
        painter.restore();
    }

    // Bottom axis: labels at least their width plus the separation apart.
    painter.setPen(Qt::black);
    if (points > 0) {
        const TSeries& labelled = FSeries[0].Values.size() >= static_cast<std::size_t>(points) ? FSeries[0] : FSeries[1];
        auto label = [&](std::int32_t i) {
            return FBottomFromPoints ? LabelAt(labelled, i) : QString::number(i);
        };
        const int widest = std::max(fm.horizontalAdvance(label(0)), fm.horizontalAdvance(label(points - 1)));
        const double needed = widest * (1.0 + FBottomSeparation) + 1;
        const double perPoint = points > 1 ? plotW / xMax : plotW;
        const auto step = static_cast<std::int32_t>(std::max(1.0, NiceStep(needed / perPoint)));
        for (std::int32_t i = 0; i < points; i += step) {
            const int x = static_cast<int>(std::lround(px(i)));
            painter.drawLine(x, plot.bottom(), x, plot.bottom() + TickLength);
            const QString text = label(i);
            const int w = fm.horizontalAdvance(text);
            painter.drawText(QRect(x - w / 2 - 1, plot.bottom() + TickLength, w + 2, fm.height()),
                             Qt::AlignHCenter | Qt::AlignTop, text);
            if (i > std::numeric_limits<std::int32_t>::max() - step) break;
        }
    }
    if (!FBottomCaption.isEmpty())
        painter.drawText(QRect(plot.left(), plot.bottom() + TickLength + fm.height() + Gap / 2, plot.width(),
                               fm.height()),
                         Qt::AlignHCenter | Qt::AlignTop, FBottomCaption);

    // Axis lines.
    painter.drawLine(plot.left(), plot.top(), plot.left(), plot.bottom());
    painter.drawLine(plot.left(), plot.bottom(), plot.right(), plot.bottom());

    // The series, from their block summaries folded into pixel columns.
    std::int32_t segments = 0;
    painter.setClipRect(plot.adjusted(0, -1, 1, 1).intersected(target));
    QVector<QLineF> lines;
    for (const TSeries& s : FSeries) {
        if (s.Values.empty()) continue;
        const auto n = static_cast<std::int64_t>(s.Values.size());
        struct TColumn {
            int X;
            double First, Last, Min, Max;
            QRgb Colour;
        };
        std::vector<TColumn> columns;
        columns.reserve(std::min<std::size_t>(s.Blocks.size(), static_cast<std::size_t>(plot.width()) + 1));
        for (std::size_t j = 0; j < s.Blocks.size(); ++j) {
            const TBlock& b = s.Blocks[j];
            const std::int64_t first = static_cast<std::int64_t>(j) * s.BlockSize;
            const std::int64_t last = std::min(first + s.BlockSize, n) - 1;
            // Columns lie right of the plot's left edge: rounding is + 0.5.
            const int colFirst = static_cast<int>(px(static_cast<double>(first)) + 0.5);
            const int colLast = last == first ? colFirst : static_cast<int>(px(static_cast<double>(last)) + 0.5);
            if (!columns.empty() && columns.back().X == colFirst) {
                TColumn& c = columns.back();
                c.Min = std::min(c.Min, b.Min);
                c.Max = std::max(c.Max, b.Max);
                c.Last = b.Last;
                c.Colour = b.Colour;
            } else {
                columns.push_back(TColumn{colFirst, b.First, b.Last, b.Min, b.Max, b.Colour});
            }
            // A block wider than a pixel (a very wide plot) ends a column
            // further right: carry its last value there.
            if (colLast != colFirst) columns.push_back(TColumn{colLast, b.Last, b.Last, b.Last, b.Last, b.Colour});
        }
        QRgb colour = columns.front().Colour;
        lines.clear();
        auto flush = [&]() {
            if (lines.isEmpty()) return;
            painter.setPen(QPen(QColor::fromRgb(colour), 1));
            painter.drawLines(lines);
            segments += static_cast<std::int32_t>(lines.size());
            lines.clear();
        };
        for (std::size_t k = 0; k < columns.size(); ++k) {
            const TColumn& c = columns[k];
            if (c.Colour != colour) {
                flush();
                colour = c.Colour;
            }
            // A value that is no number (an average over nothing) leaves a gap.
            auto add = [&](double x1, double y1, double x2, double y2) {
                if (std::isfinite(y1) && std::isfinite(y2)) lines.append(QLineF(x1, py(y1), x2, py(y2)));
            };
            if (k > 0) add(columns[k - 1].X, columns[k - 1].Last, c.X, c.First);
            if (c.Max > c.Min) add(c.X, c.Min, c.X, c.Max);
        }
        if (columns.size() == 1 && !(columns[0].Max > columns[0].Min)) {
            // A single point: a dot, so that it can be seen.
            const double y = py(columns[0].First);
            if (std::isfinite(y)) lines.append(QLineF(columns[0].X, y, columns[0].X + 0.5, y));
        }
        flush();
    }
    FLastSegments = segments;
    painter.restore();
}

QImage TLineChart::ToImage(const QSize& size) const {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    Render(painter, QRect(QPoint(0, 0), size));
    return image;
}

void TLineChart::RepaintNow() { repaint(); }

void TLineChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    Render(painter, rect());
}

}  // namespace lexidrift
