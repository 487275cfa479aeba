#include "winlib/WinLib.h"

#include <QWidget>
#include <algorithm>

namespace lexidrift {

namespace {
// What a window manager typically adds around a window with a title bar:
// 8 pixels of border across, 30 pixels of title bar and border down.
constexpr int TypicalFrameWidth = 8;
constexpr int TypicalFrameHeight = 30;
}  // namespace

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

QSize FrameExtra(const QWidget* window, const QWidget* shown) {
    // A window that has been on screen keeps the frame it had.
    const QSize own = window->frameGeometry().size() - window->geometry().size();
    if (own.width() > 0 || own.height() > 0 || window->isVisible()) return own;
    if (shown && shown->isVisible()) return shown->frameGeometry().size() - shown->geometry().size();
    return {TypicalFrameWidth, TypicalFrameHeight};
}

TWindowRect FrameRect(const QWidget* window) {
    const QRect r = window->frameGeometry();
    return {r.left(), r.top(), r.width(), r.height()};
}

void SetOuterSize(QWidget* window, int width, int height) {
    const QSize extra = FrameExtra(window, nullptr);
    window->resize(std::max(1, width - extra.width()), std::max(1, height - extra.height()));
}

void BoundMaximumSize(QWidget* window) {
    if (!window) return;
    constexpr int LargestWindowSide = 32767;
    const int limit = static_cast<int>(LargestWindowSide / std::max<qreal>(1.0, window->devicePixelRatioF()));
    if (window->maximumWidth() > limit) window->setMaximumWidth(limit);
    if (window->maximumHeight() > limit) window->setMaximumHeight(limit);
}

}  // namespace lexidrift
