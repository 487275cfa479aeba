#pragma once
// Small window helpers shared by the windows: show a window normally, move
// the focus to an edit, warn at an edit, enable or disable a whole tree of
// controls, and the sizes of window frames.

#include <QSize>
#include <functional>
#include <string>

#include "geometry/Arrangement.h"

class QWidget;

namespace lexidrift {

// Makes the window visible, then sets its state to normal: a minimised or
// maximised window is restored.
void ShowNormal(QWidget* window);

// ShowNormal of the window, then the keyboard focus to the edit (when given).
void FocusEdit(QWidget* window, QWidget* edit);

// ShowNormal, FocusEdit, then the modal warning with one "OK" button; the
// focus is on the edit before the box opens and returns to it afterwards.
// `warning` shows the box (tests answer it without a modal loop).
void WarnAtEdit(QWidget* window, QWidget* edit, const std::string& message,
                const std::function<void(QWidget*, const std::string&)>& warning);

// Sets the enabled flag of the control, then of each control it directly
// contains, in the container's order, and so on down. Enabling a container
// thus enables everything inside it, also what was disabled for another
// reason.
void EnableTree(QWidget* control, bool enabled);

// The frame's share of a window's outer size: the window's own once it has
// been on screen; for a window never shown, that of `shown` when it is on
// screen, else a typical frame.
QSize FrameExtra(const QWidget* window, const QWidget* shown);

// The whole window, frame included, in screen pixels.
TWindowRect FrameRect(const QWidget* window);

// The outer size of a window includes its frame, which the window system
// reports only once the window is shown; before that a typical frame is
// assumed.
void SetOuterSize(QWidget* window, int width, int height);

// An X window is at most 32767 pixels a side. A window without a maximum
// size tells the window manager "no limit" as Qt's largest size times the
// scale factor, past what the window system holds; a window manager may take
// that for the size to give (fluxbox at scale factor 2: 65534 x 65534 pixels,
// a backing store of 17 GB, and the application is killed). The window's
// maximum is bounded to what the window system can show.
void BoundMaximumSize(QWidget* window);

}  // namespace lexidrift
