// Placing a window beside the visible ones: rectangle arithmetic only.
#include <gtest/gtest.h>

#include "common/BlitzLib.h"
#include "geometry/Arrangement.h"

namespace lexidrift {
namespace {

constexpr TScreenSize Screen{1024, 768};
constexpr TWindowRect Main{300, 200, 350, 420};

TEST(Arrangement, CandidatePositionsStandBesideTheReference) {
    const TWindowRect f{0, 0, 300, 310};
    struct Case {
        TDirection d;
        TScreenPoint expected;
    };
    for (const Case& c : {Case{{0, 1}, {300, 620}}, Case{{1, 0}, {650, 200}}, Case{{-1, 0}, {0, 200}},
                          Case{{0, -1}, {300, -110}}, Case{{1, 1}, {0, 0}}}) {
        EXPECT_EQ(CandidatePosition(Main, f, c.d.Dx, c.d.Dy), c.expected) << c.d.Dx << "," << c.d.Dy;
    }
}

TEST(Arrangement, FitsOnScreenHasInclusiveBounds) {
    struct Case {
        TWindowRect reference;
        TWindowRect window;
        TDirection d;
        bool fits;
    };
    const Case cases[] = {
        {Main, {0, 0, 300, 310}, {0, 1}, false},            // 620 + 310 > 768
        {Main, {0, 0, 300, 310}, {1, 0}, true},
        {Main, {0, 0, 300, 310}, {-1, 0}, true},            // starts exactly at 0
        {Main, {0, 0, 300, 310}, {0, -1}, false},           // starts at -110
        {{0, 200, 350, 420}, {0, 0, 300, 310}, {-1, 0}, false},
        {{0, 0, 724, 100}, {0, 0, 300, 100}, {1, 0}, true},  // ends exactly at the right edge
        {{0, 0, 725, 100}, {0, 0, 300, 100}, {1, 0}, false},
        {{0, 0, 100, 468}, {0, 0, 100, 300}, {0, 1}, true},  // ends exactly at the bottom edge
        {Main, {0, 0, 1100, 100}, {0, 1}, false},           // wider than the screen
    };
    for (const Case& c : cases)
        EXPECT_EQ(FitsOnScreen(c.reference, c.window, c.d.Dx, c.d.Dy, Screen), c.fits)
            << c.reference.Left << "," << c.reference.Width << " dir " << c.d.Dx << "," << c.d.Dy;
}

TEST(Arrangement, AWindowReachingPastAnotherOnBothSidesOverlapsIt) {
    const TWindowRect image{700, 250, 100, 100};
    const std::vector<TWindowRect> list{Main, image};
    const TWindowRect f{0, 0, 300, 100};
    // Right of the main window, (650, 200) to (949, 299), covers the image
    // although its first and last columns both lie outside the image's: a
    // statistics graph wider than the main window beside the options window
    // would hide the main window but for its edges.
    EXPECT_FALSE(IsFreePosition(Main, f, 1, 0, list, Screen));
    // Left of the image, at (400, 250), overlaps the main window.
    EXPECT_FALSE(IsFreePosition(image, f, -1, 0, list, Screen));
    // Below the image, (700, 350) to (999, 449): beside the main window only.
    EXPECT_TRUE(IsFreePosition(image, f, 0, 1, list, Screen));
    // Not on the screen: not free whatever the list says.
    EXPECT_FALSE(IsFreePosition(Main, {0, 0, 300, 310}, 0, 1, {}, Screen));
}

TEST(Arrangement, OverlapIsASharedPixel) {
    struct Case {
        const char* name;
        TWindowRect a;
        TWindowRect b;
        bool overlap;
    };
    const Case cases[] = {
        {"a corner inside", {0, 0, 10, 10}, {5, 5, 10, 10}, true},
        {"side by side", {0, 0, 10, 10}, {10, 0, 10, 10}, false},
        {"one above the other", {0, 0, 10, 10}, {0, 10, 10, 10}, false},
        {"the last column shared", {0, 0, 10, 10}, {9, 0, 10, 10}, true},
        {"reaching past on both sides of both axes", {5, 5, 2, 2}, {0, 0, 20, 20}, true},
        {"a cross: each past the other on one axis", {0, 5, 30, 4}, {10, 0, 4, 30}, true},
        {"no pixels", {0, 0, 0, 10}, {0, 0, 10, 10}, false},
        {"far apart near the 32-bit limits", {2147483000, 0, 600, 10}, {-2147483000, 0, 600, 10}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Overlap(c.a, c.b), c.overlap) << c.name;
        EXPECT_EQ(Overlap(c.b, c.a), c.overlap) << c.name << " (swapped)";
    }
}

TEST(Arrangement, TheLastFreeCandidateDecides) {
    struct Case {
        const char* name;
        std::vector<TWindowRect> visible;
        TWindowRect window;
        std::optional<TScreenPoint> place;
    };
    const Case cases[] = {
        {"left of the main window beats right of it", {Main}, {0, 0, 300, 310}, TScreenPoint{0, 200}},
        {"main window at the left edge", {{0, 200, 350, 420}}, {0, 0, 300, 310}, TScreenPoint{350, 200}},
        {"above the image, the strongest free one", {Main, {700, 250, 100, 100}}, {0, 0, 300, 100},
         TScreenPoint{700, 150}},
        {"taller than the screen fits nowhere", {Main}, {0, 0, 100, 800}, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto place = PlaceBeside(c.window, c.visible, Screen);
        ASSERT_EQ(place.has_value(), c.place.has_value()) << c.name;
        if (place) {
            EXPECT_EQ(*place, *c.place) << c.name << ": " << place->X << "," << place->Y;
        }
    }
}

// Worked by hand: screen 1024 x 768, main window at 300, 200, 350 x 420.
TEST(Arrangement, AWindowWithNoFreePlaceGoesBesideTheMainWindowNotOverIt) {
    struct Case {
        const char* name;
        TWindowRect window;
        std::optional<TScreenPoint> place;
    };
    const Case cases[] = {
        // 214 x 700 fits beside the main window nowhere at its top (200 + 700
        // > 768): right of it, slid up to 768 - 700 = 68.
        {"a tall window slides up on the right", {628, 335, 214, 700}, TScreenPoint{650, 68}},
        // 400 wide: right (650 + 400 > 1024) is off the screen, left starts at
        // -100; below, 620 + 148 = 768 ends on the bottom edge.
        {"too wide for either side goes below", {0, 0, 400, 148}, TScreenPoint{300, 620}},
        {"taller than the screen fits nowhere", {0, 0, 100, 800}, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto place = ClearOfMainWindow(c.window, Main, Screen);
        ASSERT_EQ(place.has_value(), c.place.has_value()) << c.name;
        if (place) {
            EXPECT_EQ(*place, *c.place) << c.name << ": " << place->X << "," << place->Y;
            EXPECT_FALSE(RectsOverlap(Main.Left, Main.Top, Main.Width, Main.Height, place->X, place->Y,
                                      c.window.Width, c.window.Height))
                << c.name;
        }
    }
}

// Worked by hand on the 1024 x 768 screen.
TEST(Arrangement, AFreePlaceAlongsideWhenPlaceBesideFindsNone) {
    // The main window down to the bottom edge (columns 300..649, rows
    // 300..767), the options window above it (columns 300..599, rows 10..294).
    const TWindowRect low{300, 300, 350, 468};
    const TWindowRect options{300, 10, 300, 285};
    struct Case {
        const char* name;
        std::vector<TWindowRect> visible;
        TWindowRect window;
        std::optional<TScreenPoint> place;
    };
    const Case cases[] = {
        // 400 x 298: beside the main window off the screen below, right
        // (650 + 400 > 1024) and left (-100); above it, at rows 2..299, it
        // covers the options window with either edge level. Below the
        // options window it covers the main window. Right of the options
        // window, tops level (600, 10), rows 10..307 reach the main window's
        // row 300; bottoms level at 10 + 285 - 298 = -3, slid onto the
        // screen to 0: rows 0..297, free.
        {"right of the options window, bottoms level", {low, options}, {0, 0, 400, 298}, TScreenPoint{600, 0}},
        // 300 x 700 right of the main window at 300, 200 (rows 200..899):
        // slid up to 768 - 700 = 68.
        {"slid up onto the screen", {Main}, {0, 0, 300, 700}, TScreenPoint{650, 68}},
        // The main window at the bottom right (columns 524..1023, rows
        // 348..767) and a window 924 x 400: above it at row -52, on no other
        // side on the screen.
        {"no room anywhere", {{524, 348, 500, 420}}, {0, 0, 924, 400}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(PlaceBeside(c.window, c.visible, Screen).has_value()) << c.name;
        const auto place = FreePlaceAlongside(c.window, c.visible, Screen);
        ASSERT_EQ(place.has_value(), c.place.has_value()) << c.name;
        if (!place) continue;
        EXPECT_EQ(*place, *c.place) << c.name << ": " << place->X << "," << place->Y;
    }
}

}  // namespace
}  // namespace lexidrift
