/*
 * Opens an xcb connection to the named display and finds the root window of the screen that
 * display name selects. On any failure it closes the connection and returns an empty XcbScreen.
 */
#include "XcbConnection.h"

namespace tolvane::e2e {

XcbScreen connectToScreen(const std::string& displayName) {
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(displayName.c_str(), &screenNumber);
    // xcb_connect returns a connection in an error state rather than null, and that connection
    // still has to be disconnected.
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return {};
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // This steps through the setup's screens to the one the display name selected; a number past
    // the last screen ends with none left.
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) {
        xcb_screen_next(&screens);
    }
    if (screens.rem == 0) {
        xcb_disconnect(connection);
        return {};
    }
    return {connection, screens.data->root};
}

}  // namespace tolvane::e2e
