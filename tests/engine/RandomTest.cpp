/*
 * Pins the random source's sequence and the integer range, span and rectangle helpers to values
 * worked out by hand, so a change in the step formula or in an inclusive end fails an exact
 * comparison.
 */
#include <gtest/gtest.h>

#include "common/BlitzLib.h"
#include "common/Random.h"

using namespace lexidrift;

TEST(RandomSource, FirstDrawsFromSeedZero) {
    TRandomSource r(0);
    EXPECT_EQ(r.Next(), 1u);
    EXPECT_EQ(r.Next(), 134775814u);
    TRandomSource below(0);
    // floor(seed * n / 2^32): seed 1 gives 0, 134775814 * 100 / 2^32 = 3.
    EXPECT_EQ(below.RandomBelow(100), 0);
    EXPECT_EQ(below.RandomBelow(100), 3);
    EXPECT_EQ(below.RandomBelow(0), 0);
    EXPECT_NE(below.State(), 134775814u);  // RandomBelow(0) still advances
}

TEST(RandomSource, RealIsSeedOverTwoToThe32) {
    // The state after this seed is 4025415671, with its top bit set: read as signed it would give
    // a negative real instead of about 0.937.
    TRandomSource r(0xFFFFFFFEu);
    // (0xFFFFFFFE * 134775813 + 1) mod 2^32
    const std::uint32_t next = 0xFFFFFFFEu * 134775813u + 1u;
    EXPECT_DOUBLE_EQ(r.RandomReal(), next / 4294967296.0);
    EXPECT_LT(TRandomSource(0x7FFFFFFF).RandomReal(), 1.0);
}

TEST(RangeOperations, Table) {
    EXPECT_EQ(WrapToRange(13, 0, 12), 0);
    EXPECT_EQ(WrapToRange(-1, 0, 99), 99);
    EXPECT_EQ(WrapToRange(-3, 0, 2), 0);
    EXPECT_EQ(WrapToRange(5, 0, 9), 5);
    EXPECT_EQ(ClampToRange(300, 0, 255), 255);
    EXPECT_EQ(ClampToRange(-1, 0, 255), 0);
    // Start 10 with length 5 covers 10 to 14, so 15 is already outside.
    EXPECT_TRUE(SpanContains(10, 5, 14));
    EXPECT_FALSE(SpanContains(10, 5, 15));
    EXPECT_TRUE(SpanTouches(10, 5, 5, 6));   // right end at 10
    EXPECT_FALSE(SpanTouches(10, 5, 5, 20));  // reaches past both sides
    EXPECT_TRUE(RectsOverlap(0, 0, 10, 10, 5, 5, 10, 10));
    EXPECT_FALSE(RectsOverlap(0, 0, 10, 10, 10, 0, 10, 10));
}
