/*
 * Suspends the X screen saver on a private xcb connection, and the open connection itself marks
 * the hold. acquire() connects, checks that the MIT-SCREEN-SAVER extension is present at version
 * 1.1 or later, and sends a checked Suspend. release() lifts the suspension and closes the
 * connection. A failed acquire disconnects, so nothing is left open.
 */
#include "app/startup/XScreenSaverSuspension.h"

#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace tolvane::app {

namespace {

// Suspend came with version 1.1 of the extension.
constexpr std::uint8_t suspendMajorVersion = 1;
constexpr std::uint8_t suspendMinorVersion = 1;

bool canSuspend(xcb_connection_t* connection) {
    const xcb_query_extension_reply_t* extension =
        xcb_get_extension_data(connection, &xcb_screensaver_id);
    if (!extension || !extension->present) {
        return false;
    }
    const std::unique_ptr<xcb_screensaver_query_version_reply_t, decltype(&std::free)> version(
        xcb_screensaver_query_version_reply(
            connection,
            xcb_screensaver_query_version(connection, suspendMajorVersion, suspendMinorVersion),
            nullptr),
        &std::free);
    // A newer major version passes outright; with major 1 the minor must be at least 1, so 1.0
    // fails while 1.1 and 2.0 pass. A missing reply is null and fails too.
    return version && (version->server_major_version > suspendMajorVersion ||
                       (version->server_major_version == suspendMajorVersion &&
                        version->server_minor_version >= suspendMinorVersion));
}

// Sends the request and waits until the server has taken it.
bool suspend(xcb_connection_t* connection, bool suspended) {
    // xcb_request_check blocks until the server has processed the request, and returns its error,
    // if any, for the caller to free.
    xcb_generic_error_t* error = xcb_request_check(
        connection, xcb_screensaver_suspend_checked(connection, suspended ? 1 : 0));
    std::free(error);
    return error == nullptr && !xcb_connection_has_error(connection);
}

}  // namespace

XScreenSaverSuspension::XScreenSaverSuspension(std::string displayName)
    : displayName_(std::move(displayName)) {}

XScreenSaverSuspension::~XScreenSaverSuspension() {
    release();
}

bool XScreenSaverSuspension::acquire() {
    if (connection_) {
        return true;
    }
    xcb_connection_t* connection =
        xcb_connect(displayName_.empty() ? nullptr : displayName_.c_str(), nullptr);
    if (xcb_connection_has_error(connection) || !canSuspend(connection) ||
        !suspend(connection, true)) {
        // xcb_connect returns a connection object even when connecting fails, so it is
        // disconnected on every failure path.
        xcb_disconnect(connection);
        return false;
    }
    connection_ = connection;
    return true;
}

void XScreenSaverSuspension::release() {
    if (!connection_) {
        return;
    }
    // The result is ignored: the disconnect that follows ends the suspension on the server anyway.
    suspend(connection_, false);
    xcb_disconnect(connection_);
    connection_ = nullptr;
}

}  // namespace tolvane::app
