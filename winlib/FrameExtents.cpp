#include "winlib/FrameExtents.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QWidget>

#ifdef LEXIDRIFT_HAVE_XCB
#include "winlib/X11Atoms.h"

#include <array>
#include <cmath>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#endif

namespace lexidrift {

#ifdef LEXIDRIFT_HAVE_XCB
namespace {

// Four cardinals: left, right, top, bottom, in device pixels.
std::optional<std::array<std::uint32_t, 4>> ReadExtents(xcb_connection_t* connection, xcb_window_t window,
                                                       xcb_atom_t extents) {
    const xcb_get_property_cookie_t cookie = xcb_get_property(connection, 0, window, extents, XCB_ATOM_CARDINAL, 0, 4);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr);
    std::optional<std::array<std::uint32_t, 4>> found;
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 16) {
        std::array<std::uint32_t, 4> value{};
        std::memcpy(value.data(), xcb_get_property_value(reply), sizeof value);
        found = value;
    }
    std::free(reply);
    return found;
}

// Set once the window manager has left a request unanswered.
bool Unanswered = false;

bool SupportsRequest(xcb_connection_t* connection, xcb_window_t root, xcb_atom_t request) {
    const xcb_atom_t supported = InternAtom(connection, "_NET_SUPPORTED");
    if (supported == XCB_ATOM_NONE) return false;
    const xcb_get_property_cookie_t cookie =
        xcb_get_property(connection, 0, root, supported, XCB_ATOM_ATOM, 0, 1024);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr);
    bool found = false;
    if (reply && reply->format == 32) {
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
        const int count = xcb_get_property_value_length(reply) / 4;
        for (int i = 0; i < count && !found; ++i) found = atoms[i] == request;
    }
    std::free(reply);
    return found;
}

}  // namespace
#endif

std::optional<QSize> AskFrameExtra(const QWidget* window) {
#ifdef LEXIDRIFT_HAVE_XCB
    if (!window || Unanswered || QGuiApplication::platformName() != QLatin1String("xcb")) return std::nullopt;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection) return std::nullopt;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen) return std::nullopt;
    const xcb_atom_t request = InternAtom(connection, "_NET_REQUEST_FRAME_EXTENTS");
    const xcb_atom_t extents = InternAtom(connection, "_NET_FRAME_EXTENTS");
    // The window manager lists the request among what it supports; one that
    // does not (or no window manager at all) gets no request to wait for.
    if (request == XCB_ATOM_NONE || extents == XCB_ATOM_NONE || !SupportsRequest(connection, screen->root, request))
        return std::nullopt;
    // Asked for a stand-in of the same kind (its flags, its owner), never
    // shown: made native before its first showing, the window itself would
    // take a later move as one of its inside rather than of its frame, and
    // marking it native would make every child of its owner native too (the
    // main window owns the images). Hence also no native siblings here.
    // Its size limits too: a window manager leaves the resize handle off a
    // window of one fixed size (openbox: a thinner bottom edge).
    QWidget probe(window->parentWidget(), window->windowFlags());
    probe.setMinimumSize(window->minimumSize());
    probe.setMaximumSize(window->maximumSize());
    probe.resize(window->size());
    const bool siblings = QCoreApplication::testAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
    QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings, true);
    const auto id = static_cast<xcb_window_t>(probe.winId());
    QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings, siblings);
    std::optional<std::array<std::uint32_t, 4>> value = ReadExtents(connection, id, extents);
    if (!value) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = id;
        event.type = request;
        xcb_send_event(connection, 0, screen->root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
        xcb_flush(connection);
        // The answer is a property the window manager sets at once; a busy
        // one is given a moment, bounded, and then the guess stands. One
        // that lists the request but leaves it unanswered (fluxbox) is not
        // asked again.
        constexpr auto Bound = std::chrono::milliseconds(150);
        const auto end = std::chrono::steady_clock::now() + Bound;
        while (!(value = ReadExtents(connection, id, extents)) && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (!value) Unanswered = true;
    }
    if (!value) return std::nullopt;
    // In Qt's pixels, rounded up: at a scale factor of 2 a frame of odd
    // device pixels is off by one device pixel either way, and a hair of
    // screen between two windows is better than one covering the other.
    const qreal ratio = window->devicePixelRatioF();
    const auto logical = [ratio](std::uint32_t pixels) {
        return static_cast<int>(std::ceil(static_cast<qreal>(pixels) / ratio));
    };
    const auto [left, right, top, bottom] = *value;
    return QSize(logical(left + right), logical(top + bottom));
#else
    (void)window;
    return std::nullopt;
#endif
}

}  // namespace lexidrift
