#include "winlib/Activation.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#ifdef LEXIDRIFT_HAVE_XCB
#include "winlib/X11Atoms.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#endif

namespace lexidrift {

#ifdef LEXIDRIFT_HAVE_XCB
namespace {

// Whether a window manager that follows the desktop conventions runs: it
// names its check window on the root window.
bool HasWindowManager(xcb_connection_t* connection, xcb_window_t root) {
    const xcb_atom_t check = InternAtom(connection, "_NET_SUPPORTING_WM_CHECK");
    if (check == XCB_ATOM_NONE) return false;
    const xcb_get_property_cookie_t cookie =
        xcb_get_property(connection, 0, root, check, XCB_ATOM_WINDOW, 0, 1);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr);
    const bool present = reply && xcb_get_property_value_length(reply) >= 4;
    std::free(reply);
    return present;
}

bool ActivateOnX11(QWidget* window) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !window->windowHandle()) return false;
    xcb_connection_t* connection = x11->connection();
    if (!connection) return false;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen) return false;
    const auto id = static_cast<xcb_window_t>(window->winId());
    if (!HasWindowManager(connection, screen->root)) {
        xcb_set_input_focus(connection, XCB_INPUT_FOCUS_PARENT, id, XCB_CURRENT_TIME);
        xcb_flush(connection);
        return true;
    }
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = id;
    event.type = InternAtom(connection, "_NET_ACTIVE_WINDOW");
    // Source 2: on the user's behalf (the user's own click or key led here),
    // so no focus-stealing rule holds it back; time 0: now.
    event.data.data32[0] = 2;
    event.data.data32[1] = XCB_CURRENT_TIME;
    event.data.data32[2] = XCB_NONE;
    xcb_send_event(connection, 0, screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(connection);
    return true;
}

// Whether a window shown a moment ago still waits for the window manager to
// map it. Qt hears of the map in the same instant as the window manager.
bool AwaitsMap(const QWidget* widget) {
    const QWindow* handle = widget->windowHandle();
    return widget->isVisible() && !(widget->windowState() & Qt::WindowMinimized) && handle && !handle->isExposed();
}

bool AnyAwaitsMap() {
    const QWidgetList windows = QApplication::topLevelWidgets();
    return std::any_of(windows.begin(), windows.end(), AwaitsMap);
}

// A window manager that gives new windows the keyboard (fluxbox) does so
// when the window is mapped, and it handles its events in order. An
// activation asked for while a window just shown is not mapped yet reaches
// it before that map, and the new window takes the keyboard after all: the
// first run's last display, a moment after the run gave the memo the
// keyboard. So the activation waits until every shown window is mapped;
// what the window manager does at a map then comes before the request.
// User input waits meanwhile (no click starts anything in between); the
// wait is bounded for a window manager that does not map a window at all.
void AwaitWindowManagerMaps() {
    constexpr int Bound = 3000;  // milliseconds
    constexpr int Poll = 10;
    if (!AnyAwaitsMap()) return;
    QEventLoop loop;
    QTimer poll;
    QElapsedTimer clock;
    clock.start();
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (!AnyAwaitsMap() || clock.elapsed() > Bound) loop.quit();
    });
    poll.start(Poll);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace
#endif

void ActivateNow(QWidget* window) {
    if (!window || !window->isVisible()) return;
#ifdef LEXIDRIFT_HAVE_XCB
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        const QPointer<QWidget> guard(window);
        AwaitWindowManagerMaps();
        if (!guard || !window->isVisible()) return;
    }
#endif
    // Qt's own request first, so that Qt knows the window is to be active.
    window->activateWindow();
#ifdef LEXIDRIFT_HAVE_XCB
    if (QGuiApplication::platformName() == QLatin1String("xcb")) ActivateOnX11(window);
#endif
}

}  // namespace lexidrift
