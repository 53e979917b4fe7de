/*
 * Asks the X server directly, over the connection Qt already holds, so answers do not depend on
 * Qt's own record of a window. Requests that get no reply become Unknown, an empty list or false
 * instead of an error. WindowManagerRuns() builds on the other two queries: it reads a window from
 * a root property and then asks for that window's map state.
 */
#include "tests/app/x_window.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int ROUND_TRIP_WAIT_MS = 15000;

xcb_connection_t* Connection() {
    // Null when Qt runs on another platform than X11; callers then answer Unknown or false.
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t Root(xcb_connection_t* connection) {
    return xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
}

// xcb allocates replies with malloc and leaves them to the caller, hence free as the deleter.
template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// The 1 asks for an existing atom only. A name nobody has used gives XCB_ATOM_NONE; the property
// request made with it fails, and RootWindows() returns an empty list.
xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
    Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 1, static_cast<uint16_t>(strlen(name)), name),
            nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// The windows held in a window-list property of the root.
std::vector<xcb_window_t> RootWindows(xcb_connection_t* connection, const char* property) {
    Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(
            connection,
            xcb_get_property(connection, 0, Root(connection), Atom(connection, property),
                             XCB_ATOM_WINDOW, 0, 4096),
            nullptr),
        &std::free);
    // A property that is not set still gets a reply, with format 0, so a reply alone does not
    // prove there is a list.
    if (!reply || reply->format != 32) return {};
    auto* windows = static_cast<xcb_window_t*>(xcb_get_property_value(reply.get()));
    // The length is in bytes and a window id takes four: 12 bytes are three windows. The request's
    // limit of 4096 counts 32-bit units, so at most 4096 windows are read.
    return {windows, windows + xcb_get_property_value_length(reply.get()) / 4};
}

}  // namespace

XMapState MapStateOf(WId window) {
    xcb_connection_t* connection = Connection();
    if (!connection) return XMapState::Unknown;
    Reply<xcb_get_window_attributes_reply_t> reply(
        xcb_get_window_attributes_reply(
            connection, xcb_get_window_attributes(connection, static_cast<xcb_window_t>(window)),
            nullptr),
        &std::free);
    // No reply also means the window no longer exists, which is how WindowManagerRuns() detects a
    // manager that has gone.
    if (!reply) return XMapState::Unknown;
    switch (reply->map_state) {
        case XCB_MAP_STATE_UNMAPPED:
            return XMapState::Unmapped;
        case XCB_MAP_STATE_UNVIEWABLE:
            return XMapState::Unviewable;
        case XCB_MAP_STATE_VIEWABLE:
            return XMapState::Viewable;
        default:
            return XMapState::Unknown;
    }
}

std::string ToString(XMapState state) {
    switch (state) {
        case XMapState::Unmapped:
            return "unmapped";
        case XMapState::Unviewable:
            return "unviewable";
        case XMapState::Viewable:
            return "viewable";
        case XMapState::Unknown:
            break;
    }
    return "unknown";
}

bool InClientList(WId window) {
    xcb_connection_t* connection = Connection();
    if (!connection) return false;
    for (xcb_window_t client : RootWindows(connection, "_NET_CLIENT_LIST")) {
        if (client == static_cast<xcb_window_t>(window)) return true;
    }
    return false;
}

bool WindowManagerRuns() {
    xcb_connection_t* connection = Connection();
    if (!connection) return false;
    std::vector<xcb_window_t> check = RootWindows(connection, "_NET_SUPPORTING_WM_CHECK");
    // The property can outlive the manager; its window does not.
    return !check.empty() && MapStateOf(check.front()) != XMapState::Unknown;
}

bool ShowsPainted(const QWidget& window) {
    // What the screen shows in the window's place, not what Qt would paint.
    QRect place(window.mapToGlobal(QPoint(0, 0)), window.size());
    QImage shown = QGuiApplication::primaryScreen()
                       ->grabWindow(0, place.x(), place.y(), place.width(), place.height())
                       .toImage()
                       .convertToFormat(QImage::Format_RGB32);
    if (shown.isNull()) return false;
    qsizetype black = 0;
    for (int y = 0; y < shown.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(shown.constScanLine(y));
        for (int x = 0; x < shown.width(); ++x) {
            if (qGray(line[x]) < 16) ++black;
        }
    }
    // Exactly half black is not enough: of 8 x 8 = 64 pixels, 31 dark ones pass and 32 do not.
    // Grey values up to 15 count as black.
    return black < qsizetype(shown.width()) * shown.height() / 2;
}

bool WaitForDisplayRoundTrip() {
    // The server and the window manager deal with requests in order: once a window asked for
    // now is mapped and exposed, all that was asked before has been done.
    QWidget probe;
    probe.setAttribute(Qt::WA_ShowWithoutActivating);
    probe.setGeometry(0, 0, 8, 8);
    probe.show();
    return QTest::qWaitForWindowExposed(&probe, ROUND_TRIP_WAIT_MS);
}
