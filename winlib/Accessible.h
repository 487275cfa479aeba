#pragma once
// What assistive tools (screen readers, and the tests that read the window
// through the accessibility bus) need beyond what Qt infers: a role for the
// widgets that Qt sees as plain containers, and keys that close a window.

#include <QAccessible>

class QWidget;

namespace lexidrift {

// Qt announces a plain widget as a filler; a tool window is a window, the
// image of the displays a picture, a chart a chart. Call it before the
// widget is first shown.
void SetAccessibleRole(QWidget* widget, QAccessible::Role role);

// Names the window's menu bar and every menu in it by its title, which Qt
// leaves unnamed.
void NameMenus(QWidget* window, const QString& menuBarName);

// Escape closes the window while it (or a control in it) is active, as it
// closes a dialog.
void CloseOnEscape(QWidget* window);

}  // namespace lexidrift
