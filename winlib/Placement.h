#pragma once
// Where a window goes when it is shown: beside the application's windows that
// are on screen, as PlaceBeside of Arrangement.h computes it. One placement is
// made at start-up with the windows that count, and every window that shows
// another one beside the rest asks it.

#include <QPointer>
#include <QWidget>
#include <initializer_list>
#include <vector>

#include "geometry/Arrangement.h"

namespace lexidrift {

class TWindowPlacement {
public:
    TWindowPlacement() = default;
    // The windows whose frames a placed window must not cover, in the order
    // in which they are tried as neighbours. The first is the reference whose
    // frame a window that was never shown is assumed to get.
    explicit TWindowPlacement(std::initializer_list<QWidget*> windows);
    void SetWindows(std::initializer_list<QWidget*> windows);

    // Places a hidden window beside the visible ones and shows it normally;
    // a visible (also a minimised) window is left as it is. With no free
    // place the window shows where it stands.
    void ShowBeside(QWidget* window) const;
    // Shows a hidden window where it stands when there it lies on the screen
    // and covers none of the visible windows; otherwise as ShowBeside. A
    // window with a place of its own (the statistics graph) keeps it while it
    // hides nothing. A visible window is shown normally where it is.
    void ShowClear(QWidget* window) const;
    // A visible window that has grown (a cluster image for a longer
    // document) and now covers the main window or reaches beyond the screen
    // goes where a hidden one would be shown; otherwise it stays where it is.
    void KeepClear(QWidget* window) const;

private:
    // The frames of the visible windows that count, but `except`.
    std::vector<TWindowRect> VisibleFrames(const QWidget* except) const;
    void Place(QWidget* window, const std::vector<TWindowRect>& others, const TWindowRect& rect) const;
    // The outer rectangle a hidden window gets where it stands.
    TWindowRect HiddenFrame(const QWidget* window) const;

    std::vector<QPointer<QWidget>> FWindows;
};

}  // namespace lexidrift
