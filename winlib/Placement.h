#pragma once
// Where a window goes when it is shown: beside the application's windows that
// are on screen, as PlaceBeside of Arrangement.h computes it. One placement is
// made at start-up with the windows that count, and every window that shows
// another one beside the rest asks it.

#include <QPointer>
#include <QWidget>
#include <initializer_list>
#include <vector>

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

private:
    std::vector<QPointer<QWidget>> FWindows;
};

}  // namespace lexidrift
