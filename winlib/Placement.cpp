#include "winlib/Placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QVariant>
#include <algorithm>
#include <memory>
#include <optional>

#include "geometry/Arrangement.h"
#include "winlib/FrameExtents.h"
#include "winlib/WinLib.h"

namespace lexidrift {

TWindowPlacement::TWindowPlacement(std::initializer_list<QWidget*> windows) { SetWindows(windows); }

void TWindowPlacement::SetWindows(std::initializer_list<QWidget*> windows) {
    FWindows.assign(windows.begin(), windows.end());
}

namespace {

bool FrameKnown(const QWidget* window) { return window->frameGeometry().size() != window->geometry().size(); }

// What the window manager said it would add around a window before its first
// showing (AskedFrame), kept on the window.
constexpr const char* AskedFrameProperty = "lexidriftAskedFrame";

std::optional<QSize> AskedFrame(const QWidget* window) {
    const QVariant asked = window->property(AskedFrameProperty);
    if (asked.isValid()) return asked.toSize();
    return std::nullopt;
}

// The whole window on the screen. A window shown a moment ago has no frame
// yet as far as Qt knows: the window manager frames it only once its events
// are handled, and a run shows its displays one after the other without
// handling any. Such a window stands where it was moved to and gets the frame
// the window manager said it would give it, or else the one it gave the
// others (`learned`).
TWindowRect MeasuredFrame(const QWidget* window, QSize learned) {
    const std::optional<QSize> asked = FrameKnown(window) ? std::nullopt : AskedFrame(window);
    if (!asked && (FrameKnown(window) || learned.isEmpty())) return FrameRect(window);
    const QSize extra = asked ? *asked : learned;
    const QRect frame = window->frameGeometry();
    return {frame.left(), frame.top(), window->width() + extra.width(), window->height() + extra.height()};
}

// The frame a window to be placed will have. One that has been on screen has
// its own; for one never shown the window manager is asked, since its kind of
// window may get another frame than the reference's (a tool window's is
// thinner than the main window's, and a guess from the main window would
// leave a strip between it and a window below or above it).
QSize FrameToPlace(const QWidget* window, const QWidget* reference) {
    if (FrameKnown(window) || window->isVisible()) return FrameExtra(window, reference);
    if (const std::optional<QSize> asked = AskedFrame(window)) return *asked;
    if (const std::optional<QSize> asked = AskFrameExtra(window)) {
        // Kept on the window: the answer holds for every later showing
        // until the window has a frame of its own.
        const_cast<QWidget*>(window)->setProperty(AskedFrameProperty, *asked);
        return *asked;
    }
    return FrameExtra(window, reference);
}

}  // namespace

std::vector<TWindowRect> TWindowPlacement::VisibleFrames(const QWidget* except) const {
    QSize learned;
    for (const QPointer<QWidget>& w : FWindows)
        if (w && w->isVisible() && FrameKnown(w)) {
            learned = w->frameGeometry().size() - w->geometry().size();
            break;
        }
    std::vector<TWindowRect> list;
    for (const QPointer<QWidget>& w : FWindows)
        if (w && w != except && w->isVisible()) list.push_back(MeasuredFrame(w, learned));
    return list;
}

namespace {

TScreenSize ScreenSize() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? TScreenSize{screen->geometry().width(), screen->geometry().height()} : TScreenSize{0, 0};
}

bool LeavesScreen(const TWindowRect& r, TScreenSize screen) {
    return screen.Width > 0 && (r.Left < 0 || r.Top < 0 || std::int64_t{r.Left} + r.Width > screen.Width ||
                                std::int64_t{r.Top} + r.Height > screen.Height);
}

bool CoversAny(const TWindowRect& rect, const std::vector<TWindowRect>& list) {
    return std::any_of(list.begin(), list.end(), [&](const TWindowRect& w) { return Overlap(w, rect); });
}

}  // namespace

void TWindowPlacement::Place(QWidget* window, const std::vector<TWindowRect>& list, const TWindowRect& rect) const {
    const TScreenSize size = ScreenSize();
    if (const auto place = PlaceBeside(rect, list, size)) {
        window->move(place->X, place->Y);
        return;
    }
    // No free place beside a window with the near edges level. Where it
    // stands it may hide nothing (a window with a place of its own); else a
    // free place with the far edges level, slid onto the screen.
    if (!LeavesScreen(rect, size) && !CoversAny(rect, list)) return;
    if (const auto place = FreePlaceAlongside(rect, list, size)) {
        window->move(place->X, place->Y);
        return;
    }
    if (!list.empty() && (LeavesScreen(rect, size) || Overlap(list.front(), rect))) {
        // No free place at all, and where it stands it would cover the main
        // window (the first listed) or reach beyond the screen: a tall
        // cluster image would hide "Run"/"Halt" or its own lower part.
        // Beside the main window instead, over another display if need be.
        if (const auto clear = ClearOfMainWindow(rect, list.front(), size)) window->move(clear->X, clear->Y);
    }
}

TWindowRect TWindowPlacement::HiddenFrame(const QWidget* window) const {
    const QWidget* reference = FWindows.empty() ? nullptr : FWindows.front().data();
    const QSize extra = FrameToPlace(window, reference);
    return {window->x(), window->y(), window->width() + extra.width(), window->height() + extra.height()};
}

namespace {

// A window placed above or left of another with a frame that was only a
// guess (a window manager that does not tell a frame before the map, such as
// fluxbox) moves up or left by what the guess was too large, once the window
// manager has framed it: otherwise a strip of screen stays between the two.
// Moves a window, and with it every window that stands edge to edge above
// it (when it moves down or up) or left of it (when it moves across): those
// were placed against the edge that moves.
void Shift(QWidget* window, int dx, int dy, const std::vector<QPointer<QWidget>>& windows, int depth = 0) {
    const TWindowRect old = FrameRect(window);
    window->move(window->x() + dx, window->y() + dy);
    if (depth > 8) return;
    for (const QPointer<QWidget>& w : windows) {
        if (!w || w == window || !w->isVisible() || !FrameKnown(w)) continue;
        const TWindowRect r = FrameRect(w);
        const bool across = r.Left < old.Left + old.Width && old.Left < r.Left + r.Width;
        const bool down = r.Top < old.Top + old.Height && old.Top < r.Top + r.Height;
        if (dy != 0 && across && r.Top + r.Height == old.Top) Shift(w, 0, dy, windows, depth + 1);
        if (dx != 0 && down && r.Left + r.Width == old.Left) Shift(w, dx, 0, windows, depth + 1);
    }
}

void FollowFrame(QWidget* window, QPointer<QWidget> neighbour, bool above, bool left,
                 std::vector<QPointer<QWidget>> windows) {
    constexpr int Poll = 20;    // milliseconds
    constexpr int Tries = 100;  // two seconds, then the guess stands
    auto* timer = new QTimer(window);
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, window, [window, timer, tries, neighbour, above, left, windows] {
        if (!window->isVisible() || !neighbour || !neighbour->isVisible() || ++*tries > Tries) {
            timer->deleteLater();
            return;
        }
        if (!FrameKnown(window) || !FrameKnown(neighbour)) return;
        timer->deleteLater();
        // Against the neighbour's edge as it stands now: it may have moved
        // for its own frame meanwhile.
        const TWindowRect own = FrameRect(window), next = FrameRect(neighbour);
        const int dx = left ? next.Left - (own.Left + own.Width) : 0;
        const int dy = above ? next.Top - (own.Top + own.Height) : 0;
        if (dx != 0 || dy != 0) Shift(window, dx, dy, windows);
    });
    timer->start(Poll);
}

}  // namespace

void TWindowPlacement::ShowBeside(QWidget* window) const {
    if (!window || window->isVisible()) return;
    const std::vector<TWindowRect> list = VisibleFrames(window);
    const TWindowRect rect = HiddenFrame(window);
    const bool guessed = !FrameKnown(window) && !AskedFrame(window);
    Place(window, list, rect);
    ShowNormal(window);
    if (!guessed) return;
    // The window it now stands right above or right left of, if any.
    const int x = window->x(), y = window->y();
    std::size_t index = 0;  // the list holds the visible windows in this order
    for (const QPointer<QWidget>& w : FWindows) {
        if (!w || w == window || !w->isVisible()) continue;
        if (index >= list.size()) break;
        const TWindowRect r = list[index++];
        const bool across = x < r.Left + r.Width && r.Left < x + rect.Width;
        const bool down = y < r.Top + r.Height && r.Top < y + rect.Height;
        const bool above = across && y + rect.Height == r.Top;
        const bool left = down && x + rect.Width == r.Left;
        if (above || left) {
            FollowFrame(window, w, above, left, FWindows);
            return;
        }
    }
}

void TWindowPlacement::ShowClear(QWidget* window) const {
    if (!window) return;
    if (!window->isVisible()) {
        const std::vector<TWindowRect> list = VisibleFrames(window);
        const TWindowRect rect = HiddenFrame(window);
        if (CoversAny(rect, list) || LeavesScreen(rect, ScreenSize())) Place(window, list, rect);
    }
    ShowNormal(window);
}

void TWindowPlacement::KeepClear(QWidget* window) const {
    if (!window || !window->isVisible() || (window->windowState() & Qt::WindowMinimized)) return;
    const std::vector<TWindowRect> list = VisibleFrames(window);
    if (list.empty()) return;
    const QWidget* reference = FWindows.empty() ? nullptr : FWindows.front().data();
    const QSize extra = FrameExtra(window, reference);
    const QRect frame = window->frameGeometry();
    const TWindowRect rect{frame.left(), frame.top(), window->width() + extra.width(),
                           window->height() + extra.height()};
    const TWindowRect& main = list.front();
    if (!LeavesScreen(rect, ScreenSize()) && !Overlap(main, rect)) return;
    Place(window, list, rect);
}

}  // namespace lexidrift
