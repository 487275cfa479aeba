/*
 * Stores every point of a series and, beside it, a bounded list of blocks that summarise runs of
 * consecutive points. Both Append overloads end in Add, which extends the point vectors, the
 * finite range and the last block, and halves the block list when it outgrows its limit. Strokes
 * reads only the blocks: it folds them into pixel columns and joins the columns by coloured
 * segments. This works because every block but the last holds exactly FBlockSize points, so a
 * block's index tells which points it covers.
 */
#include "geometry/SeriesSummary.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace lexidrift {

// At a limit of 0 every new point would trigger a merge and double the block size until it
// overflowed, so the limit is at least 2.
TSeriesSummary::TSeriesSummary(int blockLimit) : FBlockLimit(std::max(2, blockLimit)) {}

void TSeriesSummary::Clear() { *this = TSeriesSummary(FBlockLimit); }

void TSeriesSummary::Append(double value, std::uint32_t colour, std::int64_t number) {
    Add(value, colour, number, -1);
}

void TSeriesSummary::Append(double value, std::uint32_t colour, const std::string& text) {
    // The text goes in first, so that its index is the new last one. The number stored for such a
    // point is 0, and Label doesn't use it.
    FTexts.push_back(text);
    Add(value, colour, 0, static_cast<std::int32_t>(FTexts.size() - 1));
}

std::string TSeriesSummary::Label(std::int64_t i) const {
    return HasText(i) ? Text(i) : std::to_string(Number(i));
}

const std::string& TSeriesSummary::Text(std::int64_t i) const {
    // A numbered point has no string to refer to, so a shared empty one is returned. A reference
    // into FTexts may become invalid when another text is appended.
    static const std::string none;
    const std::int32_t t = FTextIndex[static_cast<std::size_t>(i)];
    return t < 0 ? none : FTexts[static_cast<std::size_t>(t)];
}

void TSeriesSummary::Add(double value, std::uint32_t colour, std::int64_t number, std::int32_t textIndex) {
    FValues.push_back(value);
    FColours.push_back(colour);
    FNumbers.push_back(number);
    FTextIndex.push_back(textIndex);
    // NaN and infinities stay out of the range but are still stored and summarised, so indexes
    // keep matching the points.
    if (std::isfinite(value)) {
        if (!FHasData) {
            FMin = FMax = value;
            FHasData = true;
        } else {
            FMin = std::min(FMin, value);
            FMax = std::max(FMax, value);
        }
    }

    const std::int64_t count = Count();
    // The points in the last block before this one; Count already includes the new point. With
    // blocks of 2 and three blocks, the 6th point gives 6 - 1 - 4 = 1 and joins the block, the 7th
    // gives 2 and opens a new one. An empty list counts as full, to open the first.
    const std::int64_t inLast =
        FBlocks.empty() ? FBlockSize : count - 1 - static_cast<std::int64_t>(FBlocks.size() - 1) * FBlockSize;
    if (inLast >= FBlockSize) {
        FBlocks.push_back(TBlock{value, value, value, value, colour});
    } else {
        TBlock& b = FBlocks.back();
        b.Last = value;
        b.Min = std::min(b.Min, value);
        b.Max = std::max(b.Max, value);
        b.Colour = colour;
    }
    if (static_cast<int>(FBlocks.size()) > FBlockLimit) {
        // Merge neighbours pairwise: every block but the last is full, so
        // the merged blocks are full too, except perhaps the new last one.
        std::vector<TBlock> merged;
        merged.reserve(FBlocks.size() / 2 + 1);
        for (std::size_t i = 0; i < FBlocks.size(); i += 2) {
            TBlock b = FBlocks[i];
            if (i + 1 < FBlocks.size()) {
                const TBlock& n = FBlocks[i + 1];
                b.Last = n.Last;
                b.Min = std::min(b.Min, n.Min);
                b.Max = std::max(b.Max, n.Max);
                b.Colour = n.Colour;
            }
            merged.push_back(b);
        }
        FBlocks = std::move(merged);
        // The size must double together with the merge, or block j would no longer start at point
        // j * FBlockSize. With a limit of 4, the fifth point turns five blocks of 1 into blocks of
        // 2, 2 and 1 points.
        FBlockSize *= 2;
    }
}

std::vector<TSeriesSummary::TStroke> TSeriesSummary::Strokes(const std::function<int(std::int64_t)>& column) const {
    std::vector<TStroke> strokes;
    if (FValues.empty()) return strokes;
    const std::int64_t n = Count();
    struct TColumn {
        int X;
        double First, Last, Min, Max;
        std::uint32_t Colour;
    };
    std::vector<TColumn> columns;
    columns.reserve(FBlocks.size());
    for (std::size_t j = 0; j < FBlocks.size(); ++j) {
        const TBlock& b = FBlocks[j];
        const std::int64_t first = static_cast<std::int64_t>(j) * FBlockSize;
        // The last block may be partly filled, so its end is cut to the last existing point.
        const std::int64_t last = std::min(first + FBlockSize, n) - 1;
        const int colFirst = column(first);
        const int colLast = last == first ? colFirst : column(last);
        // Comparing with the latest column is enough, because `column` never decreases. First is
        // left alone, as the line from the previous column must arrive there.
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

    TStroke stroke{columns.front().Colour, {}};
    auto flush = [&]() {
        if (!stroke.Segments.empty()) strokes.push_back(std::move(stroke));
        stroke.Segments.clear();
    };
    // A segment with an end that is no finite number is dropped, which leaves the gap in the
    // drawing.
    auto add = [&](double x1, double y1, double x2, double y2) {
        if (std::isfinite(y1) && std::isfinite(y2)) stroke.Segments.push_back(TSegment{x1, y1, x2, y2});
    };
    for (std::size_t k = 0; k < columns.size(); ++k) {
        const TColumn& c = columns[k];
        // The colour changes before the joining segment is added, so the join takes the colour of
        // the column it leads to.
        if (c.Colour != stroke.Colour) {
            flush();
            stroke.Colour = c.Colour;
        }
        if (k > 0) add(columns[k - 1].X, columns[k - 1].Last, c.X, c.First);
        // The vertical line spans the column's whole range, so a spike among many points in one
        // pixel stays visible.
        if (c.Max > c.Min) add(c.X, c.Min, c.X, c.Max);
    }
    // One column with a single level yields neither a join nor a vertical line. A dot half a pixel
    // wide keeps it visible, also when several equal points share the column.
    if (columns.size() == 1 && !(columns[0].Max > columns[0].Min) && std::isfinite(columns[0].First))
        stroke.Segments.push_back(
            TSegment{double(columns[0].X), columns[0].First, columns[0].X + 0.5, columns[0].First});
    flush();
    return strokes;
}

}  // namespace lexidrift
