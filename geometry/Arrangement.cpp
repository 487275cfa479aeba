/*
 * Finds a place for a window by trying the four sides of windows already on screen.
 * CandidatePosition computes the touching point for one side, and every search tests such points
 * against the screen and the other rectangles. PlaceBeside takes these points as they are and lets
 * the last free one win, while FreePlaceAlongside and ClearOfMainWindow also slide them along the
 * side and return the first that fits. Nothing is stored between calls, and no window is moved
 * here.
 */
#include "geometry/Arrangement.h"

#include <algorithm>


namespace lexidrift {

namespace {

// Sums in 64 bits: a window near the limits of the 32-bit range must not
// wrap round into the screen.
bool Between(std::int64_t low, std::int64_t value, std::int64_t high) { return low <= value && value <= high; }

// Clamps a coordinate to 0 .. room - size: position 900 with size 300 in a room of 1080 becomes
// 780. The lower bound is applied last, so a window larger than the room ends at 0, and OnScreen
// then rejects it.
std::int32_t SlideOnto(std::int64_t position, std::int64_t size, std::int64_t room) {
    return static_cast<std::int32_t>(std::max<std::int64_t>(0, std::min(position, room - size)));
}

bool OnScreen(const TScreenPoint& p, const TWindowRect& window, TScreenSize screen) {
    return p.X >= 0 && p.Y >= 0 && std::int64_t{p.X} + window.Width <= screen.Width &&
           std::int64_t{p.Y} + window.Height <= screen.Height;
}

}  // namespace

bool Overlap(const TWindowRect& a, const TWindowRect& b) {
    const auto spans = [](std::int64_t start1, std::int64_t length1, std::int64_t start2, std::int64_t length2) {
        // The strict comparisons let windows touch: a span of 100 from 0 and one starting at 100
        // share no pixel. A window without width or height overlaps nothing.
        return length1 > 0 && length2 > 0 && start1 < start2 + length2 && start2 < start1 + length1;
    };
    return spans(a.Left, a.Width, b.Left, b.Width) && spans(a.Top, a.Height, b.Top, b.Height);
}

// The two windows touch on the chosen side and are level at their top or left edges. Beside a
// reference at Left 400 with Width 300, a window 200 wide gets X = 200 on the left and 700 on the
// right.
TScreenPoint CandidatePosition(const TWindowRect& r, const TWindowRect& f, std::int32_t dx, std::int32_t dy) {
    if (dx == -1 && dy == 0) return {r.Left - f.Width, r.Top};
    if (dx == 1 && dy == 0) return {r.Left + r.Width, r.Top};
    if (dx == 0 && dy == -1) return {r.Left, r.Top - f.Height};
    if (dx == 0 && dy == 1) return {r.Left, r.Top + r.Height};
    return {0, 0};
}

bool FitsOnScreen(const TWindowRect& r, const TWindowRect& f, std::int32_t dx, std::int32_t dy,
                  TScreenSize screen) {
    const TScreenPoint p = CandidatePosition(r, f, dx, dy);
    return Between(0, p.X, screen.Width) && Between(0, std::int64_t{p.X} + f.Width, screen.Width) &&
           Between(0, p.Y, screen.Height) && Between(0, std::int64_t{p.Y} + f.Height, screen.Height);
}

bool IsFreePosition(const TWindowRect& r, const TWindowRect& f, std::int32_t dx, std::int32_t dy,
                    const std::vector<TWindowRect>& windows, TScreenSize screen) {
    if (!FitsOnScreen(r, f, dx, dy, screen)) return false;
    const TScreenPoint p = CandidatePosition(r, f, dx, dy);
    const TWindowRect placed{p.X, p.Y, f.Width, f.Height};
    // The reference may itself be among `windows`, since a candidate only touches it. The old
    // rectangle of the window being placed would count as an obstacle if it were in the list.
    return std::none_of(windows.begin(), windows.end(), [&](const TWindowRect& w) { return Overlap(w, placed); });
}

std::optional<TScreenPoint> PlaceBeside(const TWindowRect& window, const std::vector<TWindowRect>& windows,
                                        TScreenSize screen) {
    std::optional<TScreenPoint> place;
    // There is no early exit on purpose: a later free candidate replaces an earlier one, so
    // returning at the first would choose a different place.
    for (const TWindowRect& reference : windows)
        for (const TDirection d : PlacementDirections)
            if (IsFreePosition(reference, window, d.Dx, d.Dy, windows, screen))
                place = CandidatePosition(reference, window, d.Dx, d.Dy);
    return place;
}

std::optional<TScreenPoint> FreePlaceAlongside(const TWindowRect& window, const std::vector<TWindowRect>& windows,
                                               TScreenSize screen) {
    for (const TWindowRect& reference : windows)
        for (const TDirection d : PlacementDirections) {
            const TScreenPoint near = CandidatePosition(reference, window, d.Dx, d.Dy);
            TScreenPoint far = near;
            // Only the coordinate along the side changes, so the windows still touch. Beside a
            // reference with Top 100 and Height 500, a window 200 high moves from Y = 100 to Y =
            // 400, which levels the bottoms.
            if (d.Dx != 0)
                far.Y = static_cast<std::int32_t>(std::int64_t{reference.Top} + reference.Height - window.Height);
            else
                far.X = static_cast<std::int32_t>(std::int64_t{reference.Left} + reference.Width - window.Width);
            for (TScreenPoint p : {near, far}) {
                // The slide runs along the shared side only; a correction across it could push the
                // window over its reference. A candidate that leaves the screen in that other
                // direction is dropped by OnScreen.
                if (d.Dx != 0)
                    p.Y = SlideOnto(p.Y, window.Height, screen.Height);
                else
                    p.X = SlideOnto(p.X, window.Width, screen.Width);
                const TWindowRect placed{p.X, p.Y, window.Width, window.Height};
                if (OnScreen(p, window, screen) &&
                    std::none_of(windows.begin(), windows.end(), [&](const TWindowRect& w) { return Overlap(w, placed); }))
                    return p;
            }
        }
    return std::nullopt;
}

std::optional<TScreenPoint> ClearOfMainWindow(const TWindowRect& window, const TWindowRect& main,
                                              TScreenSize screen) {
    // This order differs from PlacementDirections and decides the result, as the first fit is
    // returned. Only `main` is tested for overlap, so the place may cover other windows.
    for (const TDirection d : {TDirection{1, 0}, TDirection{-1, 0}, TDirection{0, 1}, TDirection{0, -1}}) {
        TScreenPoint p = CandidatePosition(main, window, d.Dx, d.Dy);
        if (d.Dx != 0)
            p.Y = SlideOnto(p.Y, window.Height, screen.Height);
        else
            p.X = SlideOnto(p.X, window.Width, screen.Width);
        if (OnScreen(p, window, screen) && !Overlap(main, {p.X, p.Y, window.Width, window.Height})) return p;
    }
    return std::nullopt;
}

}  // namespace lexidrift
