/*
 * Paints a table of numbers as a grid of coloured cells, with a title, labels on both axes and a
 * colour scale at the right. RenderHeatMap first finds the range of the finite values and measures
 * the texts, because the space they leave decides the size of the grid. The same low and high then
 * turn values into shares for the cells and for the scale, and HeatColour colours both, so a cell
 * can be read against the scale. Nothing is kept between calls, and the painter gets its state
 * back on both ways out.
 */
#include "visual/HeatMap.h"

#include <QFontMetrics>
#include <QPainter>
#include <QString>
#include <algorithm>
#include <cmath>
#include <vector>

namespace lexidrift {

namespace {

constexpr int Gap = 4;
constexpr int TickLength = 4;
constexpr int ScaleWidth = 16;
const QColor EmptyCell(235, 235, 235);

QString Text(const std::string& s) { return QString::fromStdString(s); }

// A readable step of at least `raw`: 1, 2 or 5 times a power of ten.
double NiceStep(double raw) {
    // A zero, negative or non-finite step has no usable logarithm, so 1 stands in for it.
    if (!(raw > 0) || !std::isfinite(raw)) return 1;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    // For raw 0.37 the power is 0.1; 0.1 and 0.2 are too small, so 0.5 is returned. The tolerance
    // keeps a raw step that rounding put just above 2 from jumping to 5.
    for (const double m : {1.0, 2.0, 5.0, 10.0})
        if (m * power >= raw * (1 - 1e-9)) return m * power;
    return 10 * power;
}

// Writes `digits` significant digits: 0.123456 becomes 0.123 with three, and very large or small
// numbers switch to an exponent.
QString ValueText(double v, int digits) { return QString::number(v, 'g', digits); }

}  // namespace

QColor HeatColour(double share) {
    // Five stops of a perceptually even scale, joined linearly.
    static const QColor stops[] = {QColor(68, 1, 84), QColor(59, 82, 139), QColor(33, 145, 140),
                                   QColor(94, 201, 98), QColor(253, 231, 37)};
    constexpr int last = 4;
    const double t = std::clamp(std::isfinite(share) ? share : 0.0, 0.0, 1.0) * last;
    // The cap matters at share 1: t is 4, i stays 3 and f becomes 1, which gives the last stop
    // without reading past the table. A share of 0.6 gives t = 2.4, a colour 0.4 of the way from
    // stops[2] to stops[3].
    const int i = std::min(last - 1, static_cast<int>(t));
    const double f = t - i;
    const QColor& a = stops[i];
    const QColor& b = stops[i + 1];
    return QColor::fromRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * f),
                            static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * f),
                            static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * f));
}

void RenderHeatMap(const THeatMap& map, QPainter& painter, const QRect& target, const QFont& font) {
    painter.save();
    painter.setClipRect(target);
    painter.fillRect(target, Qt::white);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setFont(font);
    painter.setPen(Qt::black);
    const QFontMetrics fm(font);

    int top = target.top() + Gap;
    for (const std::string& line : map.Title) {
        painter.drawText(QRect(target.left(), top, target.width(), fm.height()), Qt::AlignHCenter | Qt::AlignTop,
                         Text(line));
        top += fm.height();
    }
    // The extra half line makes room for a scale label at the top end, which is centred on the
    // bar's upper edge and so reaches above it.
    top += Gap + fm.height() / 2;

    const auto columns = static_cast<int>(map.Columns.size());
    const auto rows = static_cast<int>(map.Rows.size());
    double low = 0, high = 0;
    bool any = false;
    for (const double v : map.Values) {
        // NaN and infinities stay out of the range; one of them would otherwise spoil the shares
        // of the other cells.
        if (!std::isfinite(v)) continue;
        low = any ? std::min(low, v) : v;
        high = any ? std::max(high, v) : v;
        any = true;
    }
    if (!(high > low)) high = low + 1;  // one value: the scale still has a length

    int rowLabelWidth = 0;
    for (const std::string& r : map.Rows) rowLabelWidth = std::max(rowLabelWidth, fm.horizontalAdvance(Text(r)));
    const double step = NiceStep((high - low) / 6);
    std::vector<double> ticks;
    // Values from 0.13 to 0.92 give a step of 0.2 and the ticks 0.2, 0.4, 0.6 and 0.8. The
    // tolerances keep a tick that lies on an end of the range in spite of rounding.
    for (double v = std::ceil(low / step - 1e-9) * step; v <= high + step * 1e-9; v += step) ticks.push_back(v);
    int tickWidth = 0;
    for (const double v : ticks) tickWidth = std::max(tickWidth, fm.horizontalAdvance(ValueText(v, 6)));

    // These three margins add up the captions, labels, ticks and scale drawn further down, so a
    // change of an offset there needs the same change here.
    const int left = target.left() + Gap + fm.height() + Gap + rowLabelWidth + TickLength + Gap;
    const int right = target.right() - Gap - fm.height() - Gap - tickWidth - TickLength - ScaleWidth - 3 * Gap;
    const int bottom = target.bottom() - Gap - fm.height() - Gap - fm.height() - TickLength;
    const QRect grid(QPoint(left, top), QPoint(right, bottom));
    // Each cell needs at least one pixel in both directions; in a smaller target only the title
    // appears.
    if (columns == 0 || rows == 0 || grid.width() < columns || grid.height() < rows) {
        painter.restore();
        return;
    }
    const double cellW = static_cast<double>(grid.width()) / columns;
    const double cellH = static_cast<double>(grid.height()) / rows;
    auto cellRect = [&](int column, int row) {
        // Row 0 at the bottom, as a y axis grows upwards.
        const int x0 = grid.left() + static_cast<int>(std::lround(column * cellW));
        // Neighbours round the same edge, so no gap or overlap can arise: three columns in 100
        // pixels get the edges 0, 33, 67 and 100. The corners of a QRect are inclusive, hence the
        // -1 below.
        const int x1 = grid.left() + static_cast<int>(std::lround((column + 1) * cellW));
        const int y1 = grid.bottom() + 1 - static_cast<int>(std::lround(row * cellH));
        const int y0 = grid.bottom() + 1 - static_cast<int>(std::lround((row + 1) * cellH));
        return QRect(QPoint(x0, y0), QPoint(x1 - 1, y1 - 1));
    };

    // The cells, each with its value written in when it fits.
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            // Values are stored row by row: with 5 columns, row 2 and column 3 are at index 13. A
            // table that is too short yields NaN here and shows as "none".
            const std::size_t i = static_cast<std::size_t>(r) * static_cast<std::size_t>(columns) +
                                  static_cast<std::size_t>(c);
            const double v = i < map.Values.size() ? map.Values[i] : std::nan("");
            const QRect cell = cellRect(c, r);
            const bool has = std::isfinite(v);
            const QColor colour = has ? HeatColour((v - low) / (high - low)) : EmptyCell;
            painter.fillRect(cell, colour);
            const QString text = has ? ValueText(v, 3) : QStringLiteral("none");
            if (fm.horizontalAdvance(text) + 2 * Gap <= cell.width() && fm.height() + Gap <= cell.height()) {
                // Text in the colour that stands out of the cell: by its luminance.
                const double luminance = 0.299 * colour.redF() + 0.587 * colour.greenF() + 0.114 * colour.blueF();
                // The darkest stop has a luminance of about 0.12 and gets white text, the yellow
                // one about 0.85 and gets black.
                painter.setPen(has && luminance < 0.5 ? Qt::white : Qt::black);
                painter.drawText(cell, Qt::AlignCenter, text);
            }
        }
    painter.setPen(Qt::black);
    painter.setBrush(Qt::NoBrush);
    // A one-pixel outline reaches one pixel past the rectangle at the right and bottom, so it is
    // shrunk to stay on the cells.
    painter.drawRect(grid.adjusted(0, 0, -1, -1));

    // Column labels under their cells, row labels beside theirs; a label
    // that would touch the one before it is left out.
    int lastRight = grid.left() - 1000;
    for (int c = 0; c < columns; ++c) {
        const QRect cell = cellRect(c, 0);
        const QString text = Text(map.Columns[static_cast<std::size_t>(c)]);
        const int w = fm.horizontalAdvance(text);
        const int x = cell.center().x();
        painter.drawLine(x, grid.bottom(), x, grid.bottom() + TickLength);
        // The tick is already drawn, so a column whose label is left out still has its mark.
        if (x - w / 2 < lastRight + Gap) continue;
        painter.drawText(QRect(x - w / 2 - 1, grid.bottom() + TickLength, w + 2, fm.height()), Qt::AlignHCenter,
                         text);
        lastRight = x + w / 2;
    }
    // Rows run upwards from the bottom, so the limit starts far below the grid and moves up with
    // each label drawn.
    int lastTop = grid.bottom() + 1000;
    for (int r = 0; r < rows; ++r) {
        const int y = cellRect(0, r).center().y();
        painter.drawLine(grid.left() - TickLength, y, grid.left(), y);
        if (y + fm.height() / 2 > lastTop) continue;
        painter.drawText(QRect(grid.left() - TickLength - Gap - rowLabelWidth, y - fm.height() / 2, rowLabelWidth,
                               fm.height()),
                         Qt::AlignRight | Qt::AlignVCenter, Text(map.Rows[static_cast<std::size_t>(r)]));
        lastTop = y - fm.height() / 2;
    }
    painter.drawText(QRect(grid.left(), grid.bottom() + TickLength + fm.height() + Gap / 2, grid.width(), fm.height()),
                     Qt::AlignHCenter | Qt::AlignTop, Text(map.ColumnCaption));
    // After the turn the text reads upwards, centred on centreY, and takes up one line height to
    // the right of x.
    auto upright = [&](int x, int centreY, int length, const QString& text) {
        painter.save();
        painter.translate(x, centreY);
        painter.rotate(-90);
        painter.drawText(QRect(-length / 2, 0, length, fm.height()), Qt::AlignHCenter | Qt::AlignTop, text);
        painter.restore();
    };
    upright(target.left() + Gap, grid.center().y(), grid.height() + 200, Text(map.RowCaption));

    // The colour scale: a bar from low (bottom) to high, its ticks and caption.
    const QRect bar(QPoint(grid.right() + 3 * Gap, grid.top()), QPoint(grid.right() + 3 * Gap + ScaleWidth, grid.bottom()));
    for (int y = bar.top(); y <= bar.bottom(); ++y) {
        // Dividing by the height less one makes the bottom line exactly 0 and the top line exactly
        // 1.
        const double share = bar.height() > 1 ? double(bar.bottom() - y) / (bar.height() - 1) : 0;
        painter.fillRect(QRect(bar.left(), y, bar.width(), 1), HeatColour(share));
    }
    painter.setPen(Qt::black);
    painter.drawRect(bar.adjusted(0, 0, -1, -1));
    for (const double v : ticks) {
        // This is the reverse of the bar's mapping, so a tick meets its own colour: in a bar 201
        // pixels high, the middle value lies 100 pixels above the bottom.
        const int y = bar.bottom() - static_cast<int>(std::lround((v - low) / (high - low) * (bar.height() - 1)));
        painter.drawLine(bar.right(), y, bar.right() + TickLength, y);
        painter.drawText(QRect(bar.right() + TickLength + Gap, y - fm.height() / 2, tickWidth, fm.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, ValueText(v, 6));
    }
    upright(bar.right() + TickLength + Gap + tickWidth + Gap, bar.center().y(), bar.height() + 200,
            Text(map.ValueCaption));
    painter.restore();
}

}  // namespace lexidrift
