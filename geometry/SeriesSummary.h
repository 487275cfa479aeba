#pragma once
// The points of one chart series and the summary from which the chart draws
// them, without any window code. A series grows without limit (the activity
// graph gains a point per iteration for as long as a run lasts), so the chart
// never draws point by point: the summary keeps at most BlockLimit blocks
// (first, last, minimum and maximum of the points in each), and a drawing
// folds those blocks into the plot's pixel columns, keeping every column's
// minimum and maximum so that a spike stays visible. Drawing therefore costs
// the same after a million points as after a thousand.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace lexidrift {

class TSeriesSummary {
public:
    // Blocks kept by default; when a series outgrows its limit, neighbouring
    // blocks are merged pairwise and the block size doubles. 4096 blocks are
    // more than the pixel columns of any plot, so merging never shows.
    static constexpr int DefaultBlockLimit = 4096;

    explicit TSeriesSummary(int blockLimit = DefaultBlockLimit);

    // Colours are 0xRRGGBB values. A point is labelled by a decimal number
    // (kept as a number: no text per point) or by a text.
    void Append(double value, std::uint32_t colour, std::int64_t number);
    void Append(double value, std::uint32_t colour, const std::string& text);
    void Clear();

    std::int64_t Count() const { return static_cast<std::int64_t>(FValues.size()); }
    double Value(std::int64_t i) const { return FValues[static_cast<std::size_t>(i)]; }
    std::uint32_t Colour(std::int64_t i) const { return FColours[static_cast<std::size_t>(i)]; }
    // The point's label: its text, or its number written in decimal.
    std::string Label(std::int64_t i) const;
    bool HasText(std::int64_t i) const { return FTextIndex[static_cast<std::size_t>(i)] >= 0; }
    std::int64_t Number(std::int64_t i) const { return FNumbers[static_cast<std::size_t>(i)]; }
    const std::string& Text(std::int64_t i) const;

    // The range of the values that are numbers (not NaN nor infinite).
    bool HasData() const { return FHasData; }
    double Min() const { return FMin; }
    double Max() const { return FMax; }

    struct TBlock {
        double First = 0, Last = 0, Min = 0, Max = 0;
        std::uint32_t Colour = 0;  // of the block's last point
    };
    // Block j holds the points j * BlockSize() .. (j + 1) * BlockSize() - 1.
    const std::vector<TBlock>& Blocks() const { return FBlocks; }
    std::int64_t BlockSize() const { return FBlockSize; }

    // The drawing of the series, in value space along y: `column` gives the
    // pixel column of a point, from its index, and must not decrease. Each
    // stroke is drawn in one colour, in order; a value that is no number
    // leaves a gap, and a single point becomes a short dot.
    struct TSegment {
        double X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
    };
    struct TStroke {
        std::uint32_t Colour = 0;
        std::vector<TSegment> Segments;
    };
    std::vector<TStroke> Strokes(const std::function<int(std::int64_t)>& column) const;

private:
    void Add(double value, std::uint32_t colour, std::int64_t number, std::int32_t textIndex);

    int FBlockLimit;
    std::vector<double> FValues;
    std::vector<std::uint32_t> FColours;
    std::vector<std::int64_t> FNumbers;
    std::vector<std::int32_t> FTextIndex;  // -1, or an index into FTexts
    std::vector<std::string> FTexts;
    std::vector<TBlock> FBlocks;
    std::int64_t FBlockSize = 1;
    bool FHasData = false;
    double FMin = 0, FMax = 0;
};

}  // namespace lexidrift
