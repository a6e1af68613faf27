#pragma once

#include <xcb/xcb.h>

#include <QPoint>
#include <QRect>
#include <functional>
#include <initializer_list>
#include <string>

class QString;
class QWindow;
#include <vector>

namespace tolvane::app::testing {

// A person at the test's X server: the pointer and the keyboard driven through the server's
// XTest extension, so the program gets the events a real mouse and keyboard would give it,
// and the server's own view of which windows lie on top. Its own connection to the server.
class XInput {
  public:
    explicit XInput(const std::string& display);
    ~XInput();
    XInput(const XInput&) = delete;
    XInput& operator=(const XInput&) = delete;

    // Empty when the server or its XTest extension cannot be reached.
    const std::string& error() const { return error_; }

    void moveTo(QPoint global);
    // Presses and releases a button (1 primary, 3 secondary) at a point of the whole screen.
    void click(QPoint global, int button = 1);
    // Presses the keys (X key symbols) in order and releases them in reverse: {Control_L, w}.
    void press(std::initializer_list<std::uint32_t> keysyms);
    // Gives the window the keyboard, as a window manager does when it is clicked.
    void focus(std::uint32_t window);
    // Puts the window at the bottom of the stack.
    void lower(std::uint32_t window);
    // The top-level windows shown, bottom to top.
    std::vector<std::uint32_t> stackingOrder();
    // The window a window manager keeps `window` in front of (WM_TRANSIENT_FOR); 0: none.
    std::uint32_t transientFor(std::uint32_t window);
    // Where `window` is on the screen with whatever a window manager put around it (its frame,
    // title bar included); an empty rectangle when the server does not know the window.
    QRect frameOf(std::uint32_t window);
    // The window that holds `window` among the root's children: its frame, or itself.
    std::uint32_t topLevelOf(std::uint32_t window);
    // Whether `window` is shown above `other` (each with its frame).
    bool isAbove(std::uint32_t window, std::uint32_t other);
    // Where the pointer is on the whole screen.
    QPoint pointer();
    // Whether the window is mapped (a minimised window is not).
    bool isMapped(std::uint32_t window);
    // Whether a window manager holds the window minimised: its WM_STATE is iconic or its
    // _NET_WM_STATE names it hidden. A window the program closed or withdrew is neither.
    bool isMinimisedByWindowManager(std::uint32_t window);
    // Asks the window manager to minimise the window, as a taskbar does; without one nothing
    // happens.
    void minimise(std::uint32_t window);
    // Counts, from now on, the changes of `window`'s property `name` (such as _NET_WM_STATE,
    // which a window manager rewrites at each change of the window's state).
    void countChangesOf(std::uint32_t window, const char* name);
    // Changes of the property counted so far.
    int changesCounted();
    // Whether the pointer shows nothing where it is now (a hidden cursor).
    bool cursorIsBlank();

  private:
    std::uint8_t keycode(std::uint32_t keysym);
    void fake(std::uint8_t type, std::uint8_t detail, QPoint at = {});

    xcb_atom_t atom(const char* name);

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_window_t counted_ = 0;
    xcb_atom_t countedProperty_ = 0;
    int changes_ = 0;
    std::string error_;
};

// Gives `window` the keyboard until it keeps it for a moment: a window manager may hand the
// keyboard to the window it mapped last, whatever was asked before. Whether it did.
bool giveKeysTo(XInput& input, QWindow& window);

// Asks the window manager to minimise `window` until it has: the window is off the screen and
// the window manager says it holds it minimised. Asked again, as a person clicks again, when
// the first request went unheeded (a window manager still busy with the window lets it pass).
// While it waits for the window manager, the program's events wait too, so nothing the program
// does in answer (putting the window away when its player went along with it) can hide the
// window manager's word.
bool minimiseByWindowManager(XInput& input, std::uint32_t window);

// Right-clicks at `at` and clicks the item of the menu that comes up; whether there was one.
bool chooseFromMenu(XInput& input, QPoint at, const QString& item);

// The key symbols the tests press.
namespace keys {
constexpr std::uint32_t control = 0xffe3;
constexpr std::uint32_t escape = 0xff1b;
constexpr std::uint32_t f1 = 0xffbe;
constexpr std::uint32_t comma = 0x2c;
constexpr std::uint32_t n = 0x6e;
constexpr std::uint32_t o = 0x6f;
constexpr std::uint32_t w = 0x77;
}  // namespace keys

}  // namespace tolvane::app::testing
