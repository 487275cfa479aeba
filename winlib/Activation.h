#pragma once
// Making a window the active one, with the keyboard, at once.

class QWidget;

namespace lexidrift {

// Asks the window system to make `window` active now, as a click on it would.
//
// QWidget::activateWindow alone is not enough under a window manager on X11:
// Qt stamps its request with the time of the last event it saw, and when the
// window manager has just moved the keyboard for a click (the click on an
// agent cell, the close of a message box) at a later server time, the X
// server drops the older request and the keyboard stays where the window
// manager put it. The request here carries no time, so it is never older
// than the window manager's own focus change. It is sent once the window
// manager has mapped every window shown so far (at most a few seconds'
// wait), so that a window manager giving a new window the keyboard at its map
// does not take it away again afterwards.
void ActivateNow(QWidget* window);

}  // namespace lexidrift
