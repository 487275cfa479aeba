#include "winlib/Placement.h"

#include <QGuiApplication>
#include <QScreen>

#include "common/BlitzLib.h"
#include "geometry/Arrangement.h"
#include "winlib/WinLib.h"

namespace lexidrift {

TWindowPlacement::TWindowPlacement(std::initializer_list<QWidget*> windows) { SetWindows(windows); }

void TWindowPlacement::SetWindows(std::initializer_list<QWidget*> windows) {
    FWindows.assign(windows.begin(), windows.end());
}

namespace {

bool FrameKnown(const QWidget* window) { return window->frameGeometry().size() != window->geometry().size(); }

// The whole window on the screen. A window shown a moment ago has no frame
// yet as far as Qt knows: the window manager frames it only once its events
// are handled, and a run shows its displays one after the other without
// handling any. Such a window stands where it was moved to and gets the frame
// that the window manager gave the others (`learned`).
TWindowRect MeasuredFrame(const QWidget* window, QSize learned) {
    if (FrameKnown(window) || learned.isEmpty()) return FrameRect(window);
    const QRect frame = window->frameGeometry();
    return {frame.left(), frame.top(), window->width() + learned.width(), window->height() + learned.height()};
}

}  // namespace

void TWindowPlacement::ShowBeside(QWidget* window) const {
    if (!window || window->isVisible()) return;
    QSize learned;
    for (const QPointer<QWidget>& w : FWindows)
        if (w && w->isVisible() && FrameKnown(w)) {
            learned = w->frameGeometry().size() - w->geometry().size();
            break;
        }
    std::vector<TWindowRect> list;
    for (const QPointer<QWidget>& w : FWindows)
        if (w && w->isVisible()) list.push_back(MeasuredFrame(w, learned));
    const QWidget* reference = FWindows.empty() ? nullptr : FWindows.front().data();
    const QSize extra = FrameExtra(window, reference);
    const TWindowRect rect{window->x(), window->y(), window->width() + extra.width(),
                           window->height() + extra.height()};
    const QScreen* screen = QGuiApplication::primaryScreen();
    const TScreenSize size = screen ? TScreenSize{screen->geometry().width(), screen->geometry().height()}
                                    : TScreenSize{0, 0};
    if (const auto place = PlaceBeside(rect, list, size)) {
        window->move(place->X, place->Y);
    } else if (!list.empty() && RectsOverlap(list.front().Left, list.front().Top, list.front().Width,
                                             list.front().Height, rect.Left, rect.Top, rect.Width, rect.Height)) {
        // No free place, and where it stands it would cover the main window
        // (the first listed): a tall cluster image would hide "Run"/"Halt".
        // Beside the main window instead, over another display if need be.
        if (const auto clear = ClearOfMainWindow(rect, list.front(), size)) window->move(clear->X, clear->Y);
    }
    ShowNormal(window);
}

}  // namespace lexidrift
