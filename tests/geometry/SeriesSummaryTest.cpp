// The charts' series summary without any window: the blocks against a direct
// computation over the points they hold, and the strokes a drawing is made of
// (joins, spikes, gaps, colours, dots) for series of any length.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "geometry/SeriesSummary.h"

namespace lexidrift {
namespace {

constexpr std::uint32_t Red = 0xFF0000, Blue = 0x0000FF;

std::int64_t SegmentCount(const std::vector<TSeriesSummary::TStroke>& strokes) {
    std::int64_t n = 0;
    for (const auto& s : strokes) n += static_cast<std::int64_t>(s.Segments.size());
    return n;
}

// Point i in column i * width / count: `width` columns for the whole series.
auto Columns(std::int64_t count, int width) {
    return [=](std::int64_t i) { return static_cast<int>(i * width / std::max<std::int64_t>(1, count)); };
}

TEST(SeriesSummary, BlocksHoldFirstLastMinimumMaximumAndColourOfTheirPoints) {
    // Small limits merge often; each block is checked against its points.
    for (const int limit : {2, 3, 8}) {
        for (const int count : {1, 2, 7, 8, 9, 64, 65, 1000}) {
            SCOPED_TRACE("limit " + std::to_string(limit) + ", " + std::to_string(count) + " points");
            TSeriesSummary s(limit);
            std::vector<double> values;
            std::vector<std::uint32_t> colours;
            std::uint32_t state = 12345;
            for (int i = 0; i < count; ++i) {
                state = state * 1103515245u + 12345u;
                values.push_back(static_cast<double>(state >> 16) / 65536.0 * 100.0);
                colours.push_back(i % 5 == 0 ? Blue : Red);
                s.Append(values.back(), colours.back(), std::int64_t{i + 1});
            }
            ASSERT_EQ(s.Count(), count);
            const std::int64_t size = s.BlockSize();
            const auto& blocks = s.Blocks();
            EXPECT_LE(static_cast<int>(blocks.size()), limit);
            EXPECT_EQ(size & (size - 1), 0) << "block size " << size << " is a power of two";
            ASSERT_LT((static_cast<std::int64_t>(blocks.size()) - 1) * size, count);
            ASSERT_GE(static_cast<std::int64_t>(blocks.size()) * size, count);
            for (std::size_t j = 0; j < blocks.size(); ++j) {
                const auto first = static_cast<std::size_t>(static_cast<std::int64_t>(j) * size);
                const auto end = std::min(values.size(), first + static_cast<std::size_t>(size));
                EXPECT_EQ(blocks[j].First, values[first]) << j;
                EXPECT_EQ(blocks[j].Last, values[end - 1]) << j;
                EXPECT_EQ(blocks[j].Min, *std::min_element(values.begin() + first, values.begin() + end)) << j;
                EXPECT_EQ(blocks[j].Max, *std::max_element(values.begin() + first, values.begin() + end)) << j;
                EXPECT_EQ(blocks[j].Colour, colours[end - 1]) << j;
            }
            EXPECT_EQ(s.Min(), *std::min_element(values.begin(), values.end()));
            EXPECT_EQ(s.Max(), *std::max_element(values.begin(), values.end()));
        }
    }
}

TEST(SeriesSummary, PointsKeepTheirValuesLabelsAndColours) {
    TSeriesSummary s;
    EXPECT_FALSE(s.HasData());
    s.Append(std::nan(""), Red, std::int64_t{7});
    EXPECT_FALSE(s.HasData());  // no number yet: no range
    s.Append(2.5, Blue, std::string("x=3"));
    s.Append(HUGE_VAL, Red, std::int64_t{-12});
    s.Append(-4, Red, std::string("7"));
    ASSERT_EQ(s.Count(), 4);
    EXPECT_EQ(s.Label(0), "7");
    EXPECT_FALSE(s.HasText(0));
    EXPECT_EQ(s.Label(1), "x=3");
    EXPECT_TRUE(s.HasText(1));
    EXPECT_EQ(s.Label(2), "-12");
    EXPECT_EQ(s.Label(3), "7");
    EXPECT_TRUE(s.HasText(3));
    EXPECT_EQ(s.Value(1), 2.5);
    EXPECT_EQ(s.Colour(1), Blue);
    // The range of the values that are numbers.
    EXPECT_TRUE(s.HasData());
    EXPECT_EQ(s.Min(), -4);
    EXPECT_EQ(s.Max(), 2.5);
    s.Clear();
    EXPECT_EQ(s.Count(), 0);
    EXPECT_FALSE(s.HasData());
    EXPECT_TRUE(s.Blocks().empty());
    EXPECT_TRUE(s.Strokes(Columns(0, 10)).empty());
}

TEST(SeriesSummary, ShortSeriesIsDrawnPointToPoint) {
    TSeriesSummary s;
    for (const double v : {10.0, 90.0, 20.0, 20.0}) s.Append(v, Red, std::int64_t{1});
    const auto strokes = s.Strokes([](std::int64_t i) { return static_cast<int>(10 + 100 * i); });
    ASSERT_EQ(strokes.size(), 1u);
    EXPECT_EQ(strokes[0].Colour, Red);
    const std::vector<std::vector<double>> expected = {
        {10, 10, 110, 90}, {110, 90, 210, 20}, {210, 20, 310, 20}};
    ASSERT_EQ(strokes[0].Segments.size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k) {
        const auto& g = strokes[0].Segments[k];
        EXPECT_EQ((std::vector<double>{g.X1, g.Y1, g.X2, g.Y2}), expected[k]) << k;
    }
}

TEST(SeriesSummary, LongSeriesDrawsBoundedSegmentsAndKeepsSpikes) {
    // A flat curve with one spike, drawn 400 columns wide: the segments do
    // not grow with the points, and the spike's column reaches its value.
    std::int64_t segments[2] = {0, 0};
    const int sizes[2] = {5000, 600000};
    for (int k = 0; k < 2; ++k) {
        TSeriesSummary s;
        const int spikeAt = sizes[k] * 2 / 3;
        for (int i = 0; i < sizes[k]; ++i) s.Append(i == spikeAt ? 100 : 10 + (i % 3), Blue, std::int64_t{i + 1});
        const auto strokes = s.Strokes(Columns(sizes[k], 400));
        segments[k] = SegmentCount(strokes);
        EXPECT_LE(segments[k], 2 * 401) << sizes[k];
        double top = 0;
        for (const auto& stroke : strokes)
            for (const auto& g : stroke.Segments) top = std::max({top, g.Y1, g.Y2});
        EXPECT_EQ(top, 100) << sizes[k];
    }
    EXPECT_LE(segments[1], segments[0] + 10);
}

TEST(SeriesSummary, ValuesThatAreNoNumbersLeaveGapsAndColoursSplitStrokes) {
    struct Case {
        const char* Name;
        std::vector<double> Values;
        std::vector<std::uint32_t> Colours;
        std::vector<std::uint32_t> StrokeColours;
        std::vector<std::size_t> StrokeSegments;
    };
    const double nan = std::nan("");
    const Case cases[] = {
        // 1-2 and 4-5 are drawn; the joins to and from NaN and inf are not.
        {"gaps", {1, 2, nan, 4, 5, HUGE_VAL}, {Red, Red, Red, Red, Red, Red}, {Red}, {2}},
        // The join into a point of another colour is drawn in that colour.
        {"colours", {1, 2, 3, 4}, {Red, Red, Blue, Blue}, {Red, Blue}, {1, 2}},
        {"back and forth", {1, 2, 3}, {Red, Blue, Red}, {Blue, Red}, {1, 1}},
        // A single point: a dot half a pixel long.
        {"one point", {5}, {Blue}, {Blue}, {1}},
        {"one point that is no number", {nan}, {Blue}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TSeriesSummary s;
        for (std::size_t i = 0; i < c.Values.size(); ++i) s.Append(c.Values[i], c.Colours[i], std::int64_t{1});
        const auto strokes = s.Strokes([](std::int64_t i) { return static_cast<int>(20 * i); });
        ASSERT_EQ(strokes.size(), c.StrokeColours.size());
        for (std::size_t k = 0; k < strokes.size(); ++k) {
            EXPECT_EQ(strokes[k].Colour, c.StrokeColours[k]) << k;
            EXPECT_EQ(strokes[k].Segments.size(), c.StrokeSegments[k]) << k;
        }
    }
    TSeriesSummary dot;
    dot.Append(5, Blue, std::int64_t{1});
    const auto g = dot.Strokes([](std::int64_t) { return 30; })[0].Segments[0];
    EXPECT_EQ((std::vector<double>{g.X1, g.Y1, g.X2, g.Y2}), (std::vector<double>{30, 5, 30.5, 5}));
}

TEST(SeriesSummary, AColumnOfManyPointsIsAVerticalFromItsMinimumToItsMaximum) {
    // Three columns of four points each: a vertical per column and a join
    // from each column's last point to the next one's first.
    TSeriesSummary s;
    const std::vector<double> values = {5, 9, 1, 4, 6, 6, 6, 6, 3, 8, 2, 7};
    for (const double v : values) s.Append(v, Red, std::int64_t{1});
    const auto strokes = s.Strokes([](std::int64_t i) { return static_cast<int>(i / 4); });
    ASSERT_EQ(strokes.size(), 1u);
    std::vector<std::vector<double>> drawn;
    for (const auto& g : strokes[0].Segments) drawn.push_back({g.X1, g.Y1, g.X2, g.Y2});
    const std::vector<std::vector<double>> expected = {
        {0, 1, 0, 9},  // column 0: 1 .. 9
        {0, 4, 1, 6},  // join: last of column 0 to first of column 1 (flat: no vertical)
        {1, 6, 2, 3},  // join to column 2
        {2, 2, 2, 8},  // column 2: 2 .. 8
    };
    EXPECT_EQ(drawn, expected);
}

}  // namespace
}  // namespace lexidrift
