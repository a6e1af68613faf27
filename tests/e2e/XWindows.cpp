/*
 * Finds the windows a process shows on the X server and types keys into them, over an xcb
 * connection the constructor opens and the destructor closes. shownWindowsOf walks the root
 * window's children and keeps the viewable ones whose _NET_WM_PID matches. It titles each from
 * _NET_WM_NAME, falling back to WM_NAME. pressKey finds the keycode for a keysym in the server's
 * keyboard map, focuses the window, and sends an XTest press and release. It reports whether the
 * server accepted both.
 */
#include "XWindows.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstring>

#include "XcbConnection.h"

namespace tolvane::e2e {

XWindows::XWindows(const std::string& displayName) {
    const XcbScreen screen = connectToScreen(displayName);
    connection_ = screen.connection;
    root_ = screen.root;
}

XWindows::~XWindows() {
    if (connection_) {
        xcb_disconnect(connection_);
    }
}

// With only_if_exists 0 the server creates the atom if it is missing; with no reply the result is
// XCB_ATOM_NONE.
std::uint32_t XWindows::atom(const char* name) const {
    const auto reply = own(xcb_intern_atom_reply(
        connection_,
        xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr));
    return reply ? reply->atom : XCB_ATOM_NONE;
}

std::string XWindows::textProperty(std::uint32_t window, std::uint32_t property) const {
    // Reads up to 1024 32-bit units, so 4096 bytes, of any type; only 8-bit data is taken as text,
    // and anything else gives an empty string.
    const auto reply = own(xcb_get_property_reply(
        connection_,
        xcb_get_property(connection_, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
        nullptr));
    if (!reply || reply->format != 8) {
        return {};
    }
    return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                       static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
}

std::vector<XWindows::Window> XWindows::shownWindowsOf(pid_t pid) const {
    std::vector<Window> result;
    if (!connection_) {
        return result;
    }
    // Only direct children of the root window are looked at.
    const auto tree =
        own(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr));
    if (!tree) {
        return result;
    }
    const std::uint32_t pidAtom = atom("_NET_WM_PID");
    const std::uint32_t nameAtom = atom("_NET_WM_NAME");
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        const xcb_window_t window = children[i];
        const auto attributes = own(xcb_get_window_attributes_reply(
            connection_, xcb_get_window_attributes(connection_, window), nullptr));
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) {
            continue;
        }
        const auto owner = own(xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1),
            nullptr));
        // The PID must be a single 32-bit value of four bytes; windows without one, or with
        // another process's PID, are skipped.
        if (!owner || owner->format != 32 || xcb_get_property_value_length(owner.get()) != 4 ||
            *static_cast<const std::uint32_t*>(xcb_get_property_value(owner.get())) !=
                static_cast<std::uint32_t>(pid)) {
            continue;
        }
        std::string title = textProperty(window, nameAtom);
        if (title.empty()) {
            title = textProperty(window, XCB_ATOM_WM_NAME);
        }
        result.push_back({window, std::move(title)});
    }
    return result;
}

bool XWindows::pressKey(std::uint32_t window, std::uint32_t keysym) const {
    if (!connection_) {
        return false;
    }
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    // One row is fetched per keycode from the smallest to the largest; with 8 to 255 that is 248
    // rows.
    const int count = setup->max_keycode - setup->min_keycode + 1;
    const auto mapping = own(xcb_get_keyboard_mapping_reply(
        connection_,
        xcb_get_keyboard_mapping(connection_, setup->min_keycode, static_cast<std::uint8_t>(count)),
        nullptr));
    if (!mapping || mapping->keysyms_per_keycode == 0) {
        return false;
    }
    const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping.get());
    std::uint8_t keycode = 0;
    // Only the first keysym of each keycode, the unmodified one, is compared, so a keysym
    // reachable only with a modifier is not found, and the lowest matching keycode wins. Keycode 0
    // serves as "not found", since X keycodes are never below 8.
    for (int i = 0; i < count && keycode == 0; ++i) {
        if (keysyms[i * mapping->keysyms_per_keycode] == keysym) {
            keycode = static_cast<std::uint8_t>(setup->min_keycode + i);
        }
    }
    if (keycode == 0) {
        return false;
    }
    // The window gets the keyboard, and focus reverts to the pointer root if the window goes away.
    xcb_set_input_focus(connection_, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
    // Both requests are sent checked before either is checked, so they go out together; the checks
    // then collect each one's error.
    const auto press = xcb_test_fake_input_checked(connection_, XCB_KEY_PRESS, keycode,
                                                   XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    const auto release = xcb_test_fake_input_checked(connection_, XCB_KEY_RELEASE, keycode,
                                                     XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    const auto pressError = own(xcb_request_check(connection_, press));
    const auto releaseError = own(xcb_request_check(connection_, release));
    return !pressError && !releaseError;
}

}  // namespace tolvane::e2e
