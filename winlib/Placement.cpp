#include "winlib/Placement.h"

#include <QGuiApplication>
#include <QScreen>

#include "winlib/Arrangement.h"
#include "winlib/WinLib.h"

namespace lexidrift {

TWindowPlacement::TWindowPlacement(std::initializer_list<QWidget*> windows) { SetWindows(windows); }

void TWindowPlacement::SetWindows(std::initializer_list<QWidget*> windows) {
    FWindows.assign(windows.begin(), windows.end());
}

void TWindowPlacement::ShowBeside(QWidget* window) const {
    if (!window || window->isVisible()) return;
    std::vector<TWindowRect> list;
    for (const QPointer<QWidget>& w : FWindows)
        if (w && w->isVisible()) list.push_back(FrameRect(w));
    const QWidget* reference = FWindows.empty() ? nullptr : FWindows.front().data();
    const QSize extra = FrameExtra(window, reference);
    const TWindowRect rect{window->x(), window->y(), window->width() + extra.width(),
                           window->height() + extra.height()};
    const QScreen* screen = QGuiApplication::primaryScreen();
    const TScreenSize size = screen ? TScreenSize{screen->geometry().width(), screen->geometry().height()}
                                    : TScreenSize{0, 0};
    if (const auto place = PlaceBeside(rect, list, size)) window->move(place->X, place->Y);
    ShowNormal(window);
}

}  // namespace lexidrift
