/*
 * Drives a test's X server as a person would, over a connection of its own: XTest fakes pointer
 * and key events, and plain core requests read back stacking, geometry, pointer position,
 * properties and the cursor image. Each request here that changes server state is followed by a
 * GetInputFocus round trip, so the server has processed it before the caller goes on. Replies are
 * freed through owned. countChangesOf must come before changesCounted, which drains queued
 * PropertyNotify events into a running count. The free functions at the end repeat these calls
 * under QTest::qWaitFor until the window manager or the Qt program has answered.
 */
#include "XInput.h"

#include <xcb/xfixes.h>
#include <xcb/xtest.h>

#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "base/LoadedMachineWait.h"

namespace tolvane::app::testing {

namespace {
// xcb allocates each reply with malloc, so the reply is handed to a unique_ptr that calls
// std::free on every return path; a null reply (an X error or a broken connection) gives an empty
// pointer, which callers test with !.
template <class Reply>
std::unique_ptr<Reply, decltype(&std::free)> owned(Reply* reply) {
    return {reply, &std::free};
}
}  // namespace

XInput::XInput(const std::string& display) {
    connection_ = xcb_connect(display.c_str(), nullptr);
    // On failure error_ is set and the constructor returns early, leaving root_ at 0 and skipping
    // the XTest check; the destructor still disconnects the connection object xcb handed back.
    if (xcb_connection_has_error(connection_)) {
        error_ = "cannot connect to " + display;
        return;
    }
    // The first screen's root is the window that faked coordinates refer to, and its children make
    // up the stacking order.
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    // Asking for XTest version 2.2 is only a presence check: a null reply records the missing
    // extension in error_, while the connection stays open.
    const auto version = owned(
        xcb_test_get_version_reply(connection_, xcb_test_get_version(connection_, 2, 2), nullptr));
    if (!version) {
        error_ = "the X server has no XTest extension";
    }
}

XInput::~XInput() {
    xcb_disconnect(connection_);
}

// `at` is used only for motion; key and button events pass the default point. The coordinates are
// narrowed to the 16 bits the protocol carries.
void XInput::fake(std::uint8_t type, std::uint8_t detail, QPoint at) {
    xcb_test_fake_input(connection_, type, detail, XCB_CURRENT_TIME, root_,
                        static_cast<std::int16_t>(at.x()), static_cast<std::int16_t>(at.y()), 0);
    // Answered only once the server has taken the event in.
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

void XInput::moveTo(QPoint global) {
    // Detail 0 makes this an absolute move to a root position.
    fake(XCB_MOTION_NOTIFY, 0, global);
}

void XInput::click(QPoint global, int button) {
    // Moving first makes the press land at `global`; press and release are separate, each
    // confirmed by a round trip, so the program sees a full click.
    moveTo(global);
    fake(XCB_BUTTON_PRESS, static_cast<std::uint8_t>(button));
    fake(XCB_BUTTON_RELEASE, static_cast<std::uint8_t>(button));
}

// A keysym missing from the keyboard map gives keycode 0, which is still faked. The codes are kept
// so releases run in reverse: {control, w} presses Control, presses w, releases w, then releases
// Control.
void XInput::press(std::initializer_list<std::uint32_t> keysyms) {
    std::vector<std::uint8_t> codes;
    for (std::uint32_t keysym : keysyms) {
        codes.push_back(keycode(keysym));
        fake(XCB_KEY_PRESS, codes.back());
    }
    for (auto code = codes.rbegin(); code != codes.rend(); ++code) {
        fake(XCB_KEY_RELEASE, *code);
    }
}

void XInput::focus(std::uint32_t window) {
    // XCB_INPUT_FOCUS_PARENT only chooses where focus reverts if the window becomes unviewable.
    xcb_set_input_focus(connection_, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

void XInput::lower(std::uint32_t window) {
    // Stack mode Below with no sibling given puts the window under all of its siblings.
    const std::uint32_t below = XCB_STACK_MODE_BELOW;
    xcb_configure_window(connection_, window, XCB_CONFIG_WINDOW_STACK_MODE, &below);
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

// QueryTree lists the root's children bottom to top; only viewable ones are kept, so unmapped or
// minimised frames drop out. A failed query gives an empty vector.
std::vector<std::uint32_t> XInput::stackingOrder() {
    std::vector<std::uint32_t> shown;
    const auto tree =
        owned(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr));
    if (!tree) {
        return shown;
    }
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        // One attributes round trip per child; a child destroyed in the meantime gives a null
        // reply and is skipped.
        const auto attributes = owned(xcb_get_window_attributes_reply(
            connection_, xcb_get_window_attributes(connection_, children[i]), nullptr));
        if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE) {
            shown.push_back(children[i]);
        }
    }
    return shown;
}

std::uint32_t XInput::transientFor(std::uint32_t window) {
    const auto property = owned(xcb_get_property_reply(
        connection_,
        xcb_get_property(connection_, 0, window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 0, 1),
        nullptr));
    // The length is in bytes, so anything under 4 holds no whole window id; a missing property or
    // one of another type reads as length 0 and gives 0.
    if (!property || xcb_get_property_value_length(property.get()) < 4) {
        return 0;
    }
    return *static_cast<const std::uint32_t*>(xcb_get_property_value(property.get()));
}

std::uint32_t XInput::topLevelOf(std::uint32_t window) {
    // Up to the ancestor that is a child of the root: the frame, or the window itself.
    xcb_window_t top = window;
    // Each step costs one QueryTree. A window that is already a root child is returned as it is,
    // an unknown window gives 0, and the root itself (parent None) is returned as the root.
    for (;;) {
        const auto tree =
            owned(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, top), nullptr));
        if (!tree) {
            return 0;
        }
        if (tree->parent == root_ || tree->parent == XCB_WINDOW_NONE) {
            return top;
        }
        top = tree->parent;
    }
}

// A root child's geometry is already in root coordinates, so x and y need no translation. The
// border is added on both sides: 800x600 with border 1 gives 802x602. For an unknown window top is
// 0 and no request is sent.
QRect XInput::frameOf(std::uint32_t window) {
    const xcb_window_t top = topLevelOf(window);
    const auto geometry =
        owned(top ? xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, top), nullptr)
                  : nullptr);
    if (!geometry) {
        return {};
    }
    return QRect(geometry->x, geometry->y, geometry->width + 2 * geometry->border_width,
                 geometry->height + 2 * geometry->border_width);
}

// Both windows are lifted to their root children and compared by their index in the viewable
// stack, where a higher index is nearer the top. Stack {a, b, c}, window under c and other under
// a: 2 > 0, so true. A top-level missing from the stack gets index stack.size(); that is rejected
// for window, and for other no index exceeds it, so the result is false.
bool XInput::isAbove(std::uint32_t window, std::uint32_t other) {
    const std::vector<std::uint32_t> stack = stackingOrder();
    const auto position = [&stack](std::uint32_t top) {
        return std::find(stack.begin(), stack.end(), top) - stack.begin();
    };
    const auto top = topLevelOf(window);
    const auto otherTop = topLevelOf(other);
    return top && otherTop && position(top) < static_cast<long>(stack.size()) &&
           position(top) > position(otherTop);
}

QPoint XInput::pointer() {
    const auto reply =
        owned(xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, root_), nullptr));
    // (-1, -1) marks a failed query.
    return reply ? QPoint(reply->root_x, reply->root_y) : QPoint(-1, -1);
}

bool XInput::isMapped(std::uint32_t window) {
    const auto attributes = owned(xcb_get_window_attributes_reply(
        connection_, xcb_get_window_attributes(connection_, window), nullptr));
    // Only Viewable counts, so a window whose ancestor is unmapped also reads as not mapped.
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

// Either check is enough: the first word of WM_STATE equal to IconicState, or the hidden atom
// anywhere in the _NET_WM_STATE list.
bool XInput::isMinimisedByWindowManager(std::uint32_t window) {
    constexpr std::uint32_t iconicState = 3;
    // WM_STATE's type is the WM_STATE atom itself, so it is passed as both the property and the
    // type.
    const xcb_atom_t wmState = atom("WM_STATE");
    const auto state = owned(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, wmState, wmState, 0, 1), nullptr));
    if (state && xcb_get_property_value_length(state.get()) >= 4 &&
        *static_cast<const std::uint32_t*>(xcb_get_property_value(state.get())) == iconicState) {
        return true;
    }
    const xcb_atom_t hidden = atom("_NET_WM_STATE_HIDDEN");
    // At most 32 words of the list are read. A missing property gives value length 0, so count is
    // 0 and find reports nothing.
    const auto netState = owned(xcb_get_property_reply(
        connection_,
        xcb_get_property(connection_, 0, window, atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 0, 32),
        nullptr));
    if (!netState) {
        return false;
    }
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(netState.get()));
    const int count = xcb_get_property_value_length(netState.get()) / 4;
    return std::find(atoms, atoms + count, hidden) != atoms + count;
}

// only_if_exists is 0, so the server creates the atom if it lacks it; XCB_ATOM_NONE comes back
// only when the request fails.
xcb_atom_t XInput::atom(const char* name) {
    const auto reply = owned(xcb_intern_atom_reply(
        connection_,
        xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr));
    return reply ? reply->atom : XCB_ATOM_NONE;
}

// A WM_CHANGE_STATE client message with IconicState, sent to the root with substructure masks so
// that a window manager holding substructure redirect on the root receives it.
void XInput::minimise(std::uint32_t window) {
    const xcb_atom_t changeState = atom("WM_CHANGE_STATE");
    if (changeState == XCB_ATOM_NONE) {
        return;
    }
    // Zero-initialised, so the sequence and the unused data words go out as 0.
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = changeState;
    message.data.data32[0] = 3;  // IconicState
    xcb_send_event(connection_, 0, root_,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

// Resets the count and replaces any window counted before. The server keeps a separate event mask
// for each client, so selecting PropertyChange here leaves the program's own selection on the
// window untouched.
void XInput::countChangesOf(std::uint32_t window, const char* name) {
    counted_ = window;
    countedProperty_ = atom(name);
    changes_ = 0;
    // This connection's own interest in the window, beside the program's and the window
    // manager's.
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(connection_, window, XCB_CW_EVENT_MASK, &mask);
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

// Reads only events that are already queued, so it never blocks; events of other kinds are
// dropped. The count builds up across calls until countChangesOf resets it.
int XInput::changesCounted() {
    // Everything the server sent before this round trip is in.
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    while (xcb_generic_event_t* event = xcb_poll_for_queued_event(connection_)) {
        // The high bit marks an event delivered by SendEvent; masking it lets those count too.
        if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
            const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
            if (notify->window == counted_ && notify->atom == countedProperty_) {
                ++changes_;
            }
        }
        std::free(event);
    }
    return changes_;
}

// XFixes QueryVersion has to be sent before other XFixes requests on a connection. Without the
// extension or an image the answer is false. Blank means every ARGB pixel has alpha 0, so
// 0x00ffffff counts as blank and 0x01000000 does not.
bool XInput::cursorIsBlank() {
    const auto version = owned(xcb_xfixes_query_version_reply(
        connection_, xcb_xfixes_query_version(connection_, 4, 0), nullptr));
    const auto image =
        owned(version ? xcb_xfixes_get_cursor_image_reply(
                            connection_, xcb_xfixes_get_cursor_image(connection_), nullptr)
                      : nullptr);
    if (!image) {
        return false;
    }
    const std::uint32_t* pixels = xcb_xfixes_get_cursor_image_cursor_image(image.get());
    const int count = xcb_xfixes_get_cursor_image_cursor_image_length(image.get());
    return std::all_of(pixels, pixels + count,
                       [](std::uint32_t argb) { return (argb >> 24) == 0; });
}

// Fetches the whole keyboard map and scans each keycode's columns; the first keycode holding the
// keysym in any column wins, and 0 means no match or no map. With min 8 and max 255, count is 248,
// and a match at index 30 returns keycode 38.
std::uint8_t XInput::keycode(std::uint32_t keysym) {
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    const auto mapping = owned(xcb_get_keyboard_mapping_reply(
        connection_,
        xcb_get_keyboard_mapping(connection_, setup->min_keycode, static_cast<std::uint8_t>(count)),
        nullptr));
    if (!mapping) {
        return 0;
    }
    const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(mapping.get());
    const int perCode = mapping->keysyms_per_keycode;
    for (int code = 0; code < count; ++code) {
        for (int column = 0; column < perCode; ++column) {
            if (symbols[code * perCode + column] == keysym) {
                return static_cast<std::uint8_t>(setup->min_keycode + code);
            }
        }
    }
    return 0;
}

// Each attempt sets the focus, then needs the window active within 1 s and still active through
// the next 300 ms; if the window manager takes focus away in that time, the attempt fails and is
// repeated until the loaded-machine deadline. qWaitFor processes Qt events meanwhile, so isActive
// stays current.
bool giveKeysTo(XInput& input, QWindow& window) {
    constexpr int deadlineMilliseconds = tolvane::testing::kLoadedMachineWaitMilliseconds;
    return QTest::qWaitFor(
        [&] {
            input.focus(static_cast<std::uint32_t>(window.winId()));
            return QTest::qWaitFor([&] { return window.isActive(); }, 1000) &&
                   !QTest::qWaitFor([&] { return !window.isActive(); }, 300);
        },
        deadlineMilliseconds);
}

bool minimiseByWindowManager(XInput& input, std::uint32_t window) {
    constexpr int deadlineMilliseconds = tolvane::testing::kLoadedMachineWaitMilliseconds;
    const auto minimised = [&] {
        return !input.isMapped(window) && input.isMinimisedByWindowManager(window);
    };
    // Each outer attempt sends the request again; the inner loop polls the server for 2 s with
    // plain sleeps, not qWaitFor, so the program's events stay unprocessed.
    return QTest::qWaitFor(
        [&] {
            input.minimise(window);
            // The program's events are not handled meanwhile: only the window manager acts.
            const auto asked = std::chrono::steady_clock::now();
            while (std::chrono::steady_clock::now() - asked < std::chrono::seconds(2)) {
                if (minimised()) {
                    return true;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            return false;
        },
        deadlineMilliseconds);
}

// Button 3 is the secondary button. The wait asks for the active popup to be a visible QMenu with
// an exposed window, so that its action geometry is real. The result is false when no popup comes
// up or no action has exactly this text.
bool chooseFromMenu(XInput& input, QPoint at, const QString& item) {
    constexpr int deadlineMilliseconds = tolvane::testing::kLoadedMachineWaitMilliseconds;
    input.click(at, 3);
    QMenu* menu = nullptr;
    if (!QTest::qWaitFor(
            [&] {
                menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                return menu && menu->isVisible() && menu->windowHandle() &&
                       menu->windowHandle()->isExposed();
            },
            deadlineMilliseconds)) {
        return false;
    }
    for (QAction* action : menu->actions()) {
        if (action->text() == item) {
            // The action's centre, mapped from the menu to global coordinates, is where the XTest
            // click lands.
            input.click(menu->mapToGlobal(menu->actionGeometry(action).center()));
            return true;
        }
    }
    return false;
}

}  // namespace tolvane::app::testing
