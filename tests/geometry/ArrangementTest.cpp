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

TEST(Arrangement, AWindowReachingPastAnotherOnBothSidesDoesNotOverlapIt) {
    const TWindowRect image{700, 250, 100, 100};
    const std::vector<TWindowRect> list{Main, image};
    const TWindowRect f{0, 0, 300, 100};
    // Right of the main window, (650, 200) to (949, 299), covers the image,
    // but its first and last columns both lie outside the image's.
    EXPECT_TRUE(IsFreePosition(Main, f, 1, 0, list, Screen));
    // Left of the image, at (400, 250), overlaps the main window.
    EXPECT_FALSE(IsFreePosition(image, f, -1, 0, list, Screen));
    // Not on the screen: not free whatever the list says.
    EXPECT_FALSE(IsFreePosition(Main, {0, 0, 300, 310}, 0, 1, {}, Screen));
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

}  // namespace
}  // namespace lexidrift
