#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct xcb_connection_t;

namespace tolvane::e2e {

// One pixel as the screen shows it, 8 bits a channel.
struct Rgb {
    int red = 0;
    int green = 0;
    int blue = 0;

    bool operator==(const Rgb&) const = default;
};

// True when every channel of `a` is within `tolerance` of `b`'s.
bool near(const Rgb& a, const Rgb& b, int tolerance);
// True when every channel is at most `level`.
bool isDark(const Rgb& colour, int level = 24);

// A rectangle of the screen as it was at one moment.
struct ScreenPicture {
    int x = 0;  // where the rectangle was on the screen
    int y = 0;
    int width = 0;
    int height = 0;
    std::vector<Rgb> pixels;  // row by row

    // A pixel by screen coordinates, which must lie inside the rectangle.
    const Rgb& at(int screenX, int screenY) const;
    // The mean colour of a part of the rectangle, in screen coordinates.
    Rgb mean(int screenX, int screenY, int width, int height) const;
};

// Reads what an X server shows from its root window, as someone in the room sees it: the
// windows of every client as they were composed into the screen. Its own connection, so it
// may run on a thread of its own while the test does other work.
class RootWindowCapture {
  public:
    explicit RootWindowCapture(const std::string& displayName);
    ~RootWindowCapture();
    RootWindowCapture(const RootWindowCapture&) = delete;
    RootWindowCapture& operator=(const RootWindowCapture&) = delete;

    // Empty when connected; otherwise why not.
    const std::string& error() const { return error_; }

    // The rectangle as the screen shows it now; an empty picture when the server refused.
    ScreenPicture capture(int x, int y, int width, int height);

  private:
    xcb_connection_t* connection_ = nullptr;
    std::uint32_t root_ = 0;
    std::uint8_t depth_ = 0;
    std::string error_;
};

}  // namespace tolvane::e2e
