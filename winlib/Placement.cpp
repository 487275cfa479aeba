#include "winlib/Placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVariant>
#include <algorithm>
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

void TWindowPlacement::ShowBeside(QWidget* window) const {
    if (!window || window->isVisible()) return;
    Place(window, VisibleFrames(window), HiddenFrame(window));
    ShowNormal(window);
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
