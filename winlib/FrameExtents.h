#pragma once
// The frame a window manager gives a window, asked of it before the window
// is first shown.

#include <QSize>
#include <optional>

class QWidget;

namespace lexidrift {

// How much the window manager's frame adds to `window` across and down, in
// Qt's pixels, as the window manager answers a request for a window that
// has not been mapped yet (_NET_REQUEST_FRAME_EXTENTS). Nothing when there
// is no window manager that answers, or the platform is not X11. The window
// itself is left as it is (a stand-in of its kind is asked about). A window
// manager frames windows of different kinds
// differently (a tool window has a thinner frame than a main window), so the
// frame of another window is only a guess for this one.
std::optional<QSize> AskFrameExtra(const QWidget* window);

}  // namespace lexidrift
