/*
 * Asks an X server, through XCB's screensaver extension, whether its screen saver is currently on,
 * opening and closing a new connection for each query. waitForSaver repeats that query under Qt's
 * event loop until it reports on or the time runs out.
 */
#include "XScreenSaverProbe.h"

#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include <QTest>
#include <cstdlib>
#include <memory>

namespace tolvane::app::testing {

bool XScreenSaverProbe::saverIsOn() const {
    // xcb_connect fills in the display's default screen number.
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(displayName_.c_str(), &screenNumber);
    bool on = false;
    if (!xcb_connection_has_error(connection)) {
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
        // The loop advances to that screen's root, and stops early if the server lists fewer
        // screens.
        for (int i = 0; i < screenNumber && screens.rem; ++i) {
            xcb_screen_next(&screens);
        }
        // XCB allocates the reply with malloc, so it is freed with std::free. A null reply counts
        // as off.
        const std::unique_ptr<xcb_screensaver_query_info_reply_t, decltype(&std::free)> info(
            xcb_screensaver_query_info_reply(
                connection, xcb_screensaver_query_info(connection, screens.data->root), nullptr),
            &std::free);
        on = info && info->state == XCB_SCREENSAVER_STATE_ON;
    }
    // This runs on both paths, because XCB requires even a failed connection to be disconnected.
    xcb_disconnect(connection);
    return on;
}

bool XScreenSaverProbe::waitForSaver(int milliseconds) const {
    return QTest::qWaitFor([this] { return saverIsOn(); }, milliseconds);
}

}  // namespace tolvane::app::testing
