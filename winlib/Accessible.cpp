/*
 * Replaces the accessible role Qt would infer for a widget, names menus, and ties Escape to
 * closing a window. The role travels as a dynamic property on the widget, which a factory reads
 * back when Qt asks for its accessible interface.
 */
#include "winlib/Accessible.h"

#include <QAccessibleWidget>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QVariant>
#include <QWidget>

namespace lexidrift {

namespace {

constexpr const char* RoleProperty = "lexidriftAccessibleRole";

QAccessibleInterface* RoleFactory(const QString&, QObject* object) {
    if (!object || !object->isWidgetType()) return nullptr;
    const QVariant role = object->property(RoleProperty);
    // Without the property, null passes the object on to Qt's other factories, so only marked
    // widgets change.
    if (!role.isValid()) return nullptr;
    return new QAccessibleWidget(static_cast<QWidget*>(object), static_cast<QAccessible::Role>(role.toInt()));
}

}  // namespace

void SetAccessibleRole(QWidget* widget, QAccessible::Role role) {
    // The static initialiser installs the factory once, however many widgets are given a role.
    static const bool installed = [] {
        QAccessible::installFactory(RoleFactory);
        return true;
    }();
    (void)installed;
    widget->setProperty(RoleProperty, static_cast<int>(role));
}

void NameMenus(QWidget* window, const QString& menuBarName) {
    if (auto* bar = window->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly))
        bar->setAccessibleName(menuBarName);
    // Submenus are found too, as the search is recursive; a name already set is kept.
    for (QMenu* menu : window->findChildren<QMenu*>())
        if (menu->accessibleName().isEmpty() && !menu->title().isEmpty())
            menu->setAccessibleName(menu->title().remove(QLatin1Char('&')));
}

void CloseOnEscape(QWidget* window) {
    auto* shortcut = new QShortcut(QKeySequence(Qt::Key_Escape), window);
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, window, [window] { window->close(); });
}

}  // namespace lexidrift
