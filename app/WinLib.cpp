#include "app/WinLib.h"

#include <QWidget>

namespace lexidrift {

void ShowNormal(QWidget* window) {
    if (!window) return;
    window->show();
    window->setWindowState(window->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
}

void FocusEdit(QWidget* window, QWidget* edit) {
    ShowNormal(window);
    if (!edit) return;
    // The edit may sit in another window than the one shown (the run warns
    // at the main window about an edit of the options window).
    QWidget* owner = edit->window();
    if (owner != window) ShowNormal(owner);
    if (!owner->isActiveWindow()) owner->activateWindow();
    edit->setFocus(Qt::OtherFocusReason);
}

void WarnAtEdit(QWidget* window, QWidget* edit, const std::string& message,
                const std::function<void(QWidget*, const std::string&)>& warning) {
    ShowNormal(window);
    FocusEdit(window, edit);
    if (warning) warning(edit ? edit->window() : window, message);
    if (edit) edit->setFocus(Qt::OtherFocusReason);
}

void EnableTree(QWidget* control, bool enabled) {
    if (!control) return;
    control->setEnabled(enabled);
    for (QObject* child : control->children())
        if (auto* widget = qobject_cast<QWidget*>(child); widget && !widget->isWindow()) EnableTree(widget, enabled);
}

}  // namespace lexidrift
