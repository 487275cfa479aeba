#pragma once
// Placing an auxiliary window beside the windows already on screen: pure
// rectangle arithmetic on window positions and sizes and the screen size, so
// it is tested without any window. ShowBeside of the main window reads the
// rectangles from the window system, asks PlaceBeside and moves the window.

#include <cstdint>
#include <optional>
#include <vector>

namespace lexidrift {

// A whole window, frame included, in screen pixels: it covers the columns
// Left .. Left + Width - 1 and the rows Top .. Top + Height - 1.
struct TWindowRect {
    std::int32_t Left = 0;
    std::int32_t Top = 0;
    std::int32_t Width = 0;
    std::int32_t Height = 0;
};

struct TScreenPoint {
    std::int32_t X = 0;
    std::int32_t Y = 0;
    friend bool operator==(const TScreenPoint&, const TScreenPoint&) = default;
};

struct TScreenSize {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
};

struct TDirection {
    std::int32_t Dx = 0;
    std::int32_t Dy = 0;
};

// The order in which the directions are tried: below, right, left, above.
inline constexpr TDirection PlacementDirections[4] = {{0, 1}, {1, 0}, {-1, 0}, {0, -1}};

// The top-left point at which `window` would stand beside `reference` in
// direction (dx, dy); (0, 0) for any other direction.
TScreenPoint CandidatePosition(const TWindowRect& reference, const TWindowRect& window, std::int32_t dx,
                               std::int32_t dy);

// Whether the two windows share at least one pixel; a window that reaches
// past another on both sides covers it as well.
bool Overlap(const TWindowRect& a, const TWindowRect& b);

// Whether `window` at that point lies wholly on the screen; a window may end
// exactly at the right or bottom edge.
bool FitsOnScreen(const TWindowRect& reference, const TWindowRect& window, std::int32_t dx, std::int32_t dy,
                  TScreenSize screen);

// Whether that point is on the screen and overlaps (Overlap) none of
// `windows`.
bool IsFreePosition(const TWindowRect& reference, const TWindowRect& window, std::int32_t dx, std::int32_t dy,
                    const std::vector<TWindowRect>& windows, TScreenSize screen);

// The position ShowBeside gives `window` among the visible `windows` (in the
// order main window, agent image, cluster image, options window, activity
// graph, statistics graph): every free candidate, window by window and direction by direction,
// moves it again, so the last free one decides. Nothing when none is free.
std::optional<TScreenPoint> PlaceBeside(const TWindowRect& window, const std::vector<TWindowRect>& windows,
                                        TScreenSize screen);

// A free place for a window that PlaceBeside found none for: beside a window
// of `windows` (in their order, each side in the order of the directions),
// with the near edges level as PlaceBeside puts it, then with the far edges
// level (its bottom at the neighbour's bottom, its right edge at the
// neighbour's right edge), slid along that side onto the screen. The first
// that lies on the screen and overlaps none of `windows` wins; nothing when
// there is none.
std::optional<TScreenPoint> FreePlaceAlongside(const TWindowRect& window, const std::vector<TWindowRect>& windows,
                                               TScreenSize screen);

// Where a window that PlaceBeside found no free place for goes instead, so
// that it does not cover the main window's controls: beside `main`, tried
// right, left, below and above, slid along that side until it lies on the
// screen. The first such place that lies wholly on the screen and shares no
// pixel with `main` wins; nothing when the window fits beside `main` nowhere.
std::optional<TScreenPoint> ClearOfMainWindow(const TWindowRect& window, const TWindowRect& main,
                                              TScreenSize screen);

}  // namespace lexidrift
