#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

struct xcb_connection_t;

namespace tolvane::e2e {

// The top-level windows of the private X server and a person's keys on them, over a
// connection of the test's own.
class XWindows {
  public:
    struct Window {
        std::uint32_t id = 0;
        std::string title;  // _NET_WM_NAME, else WM_NAME
    };

    explicit XWindows(const std::string& displayName);
    ~XWindows();
    XWindows(const XWindows&) = delete;
    XWindows& operator=(const XWindows&) = delete;

    bool isConnected() const { return connection_ != nullptr; }

    // The windows on screen that the process `pid` made (by their _NET_WM_PID).
    std::vector<Window> shownWindowsOf(pid_t pid) const;

    // Gives `window` the keyboard, then presses and releases the key that types `keysym`, as
    // the keyboard would (XTest). False when the server has no such key or no XTest.
    bool pressKey(std::uint32_t window, std::uint32_t keysym) const;

  private:
    std::uint32_t atom(const char* name) const;
    std::string textProperty(std::uint32_t window, std::uint32_t property) const;

    xcb_connection_t* connection_ = nullptr;
    std::uint32_t root_ = 0;
};

}  // namespace tolvane::e2e
