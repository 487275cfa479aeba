#include "geometry/Arrangement.h"

#include <algorithm>

#include "common/BlitzLib.h"

namespace lexidrift {

namespace {

// Sums in 64 bits: a window near the limits of the 32-bit range must not
// wrap round into the screen.
bool Between(std::int64_t low, std::int64_t value, std::int64_t high) { return low <= value && value <= high; }

}  // namespace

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
    bool free = true;
    for (const TWindowRect& w : windows)
        if (RectsOverlap(w.Left, w.Top, w.Width, w.Height, p.X, p.Y, f.Width, f.Height)) free = false;
    return free;
}

std::optional<TScreenPoint> PlaceBeside(const TWindowRect& window, const std::vector<TWindowRect>& windows,
                                        TScreenSize screen) {
    std::optional<TScreenPoint> place;
    for (const TWindowRect& reference : windows)
        for (const TDirection d : PlacementDirections)
            if (IsFreePosition(reference, window, d.Dx, d.Dy, windows, screen))
                place = CandidatePosition(reference, window, d.Dx, d.Dy);
    return place;
}

std::optional<TScreenPoint> ClearOfMainWindow(const TWindowRect& window, const TWindowRect& main,
                                              TScreenSize screen) {
    const auto slide = [](std::int64_t position, std::int64_t size, std::int64_t room) {
        return static_cast<std::int32_t>(std::max<std::int64_t>(0, std::min(position, room - size)));
    };
    const auto disjoint = [&](const TScreenPoint& p) {
        return std::int64_t{p.X} + window.Width <= main.Left || std::int64_t{main.Left} + main.Width <= p.X ||
               std::int64_t{p.Y} + window.Height <= main.Top || std::int64_t{main.Top} + main.Height <= p.Y;
    };
    const auto onScreen = [&](const TScreenPoint& p) {
        return p.X >= 0 && p.Y >= 0 && std::int64_t{p.X} + window.Width <= screen.Width &&
               std::int64_t{p.Y} + window.Height <= screen.Height;
    };
    for (const TDirection d : {TDirection{1, 0}, TDirection{-1, 0}, TDirection{0, 1}, TDirection{0, -1}}) {
        TScreenPoint p = CandidatePosition(main, window, d.Dx, d.Dy);
        if (d.Dx != 0)
            p.Y = slide(p.Y, window.Height, screen.Height);
        else
            p.X = slide(p.X, window.Width, screen.Width);
        if (onScreen(p) && disjoint(p)) return p;
    }
    return std::nullopt;
}

}  // namespace lexidrift
