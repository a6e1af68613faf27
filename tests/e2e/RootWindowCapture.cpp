/*
 * Reads rectangles of an X server's root window over an XCB connection of its own and turns them
 * into row-by-row RGB pictures, with helpers that compare colours. The constructor connects, walks
 * to the screen the display name selects and records any failure in error_ instead of throwing.
 * capture checks error_ first and returns an empty picture on any failure. ScreenPicture addresses
 * pixels by screen coordinates through its stored origin, and mean averages a sub-rectangle
 * through at.
 */
#include "RootWindowCapture.h"

#include <xcb/xcb.h>

#include <cstdlib>

namespace tolvane::e2e {

bool near(const Rgb& a, const Rgb& b, int tolerance) {
    return std::abs(a.red - b.red) <= tolerance && std::abs(a.green - b.green) <= tolerance &&
           std::abs(a.blue - b.blue) <= tolerance;
}

bool isDark(const Rgb& colour, int level) {
    return colour.red <= level && colour.green <= level && colour.blue <= level;
}

const Rgb& ScreenPicture::at(int screenX, int screenY) const {
    // There is no bounds check. For a picture at x=1920, y=0 and 1920 wide, screen point (1925, 2)
    // maps to index 2*1920 + 5 = 3845.
    return pixels[static_cast<std::size_t>((screenY - y) * width + (screenX - x))];
}

Rgb ScreenPicture::mean(int screenX, int screenY, int w, int h) const {
    // The sums are kept in long so that large areas do not overflow int. Integer division then
    // truncates each mean.
    long red = 0, green = 0, blue = 0;
    for (int row = screenY; row < screenY + h; ++row) {
        for (int column = screenX; column < screenX + w; ++column) {
            const Rgb& pixel = at(column, row);
            red += pixel.red;
            green += pixel.green;
            blue += pixel.blue;
        }
    }
    const long count = static_cast<long>(w) * h;
    return {static_cast<int>(red / count), static_cast<int>(green / count),
            static_cast<int>(blue / count)};
}

RootWindowCapture::RootWindowCapture(const std::string& displayName) {
    int screenNumber = 0;
    connection_ = xcb_connect(displayName.c_str(), &screenNumber);
    // An error is checked for here rather than a null pointer, so connection_ is still set and the
    // destructor disconnects it.
    if (xcb_connection_has_error(connection_)) {
        error_ = "cannot connect to the X server " + displayName;
        return;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    // Advances the roots iterator to the screen number xcb_connect reported, stopping early when
    // the server has fewer screens.
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) {
        xcb_screen_next(&screens);
    }
    if (screens.rem == 0) {
        error_ = "the X server has no screen " + std::to_string(screenNumber);
        return;
    }
    root_ = screens.data->root;
    depth_ = screens.data->root_depth;
    // Both depths are accepted because capture reads four bytes per pixel in either case.
    if (depth_ != 24 && depth_ != 32) {
        error_ = "the root window's depth is " + std::to_string(depth_) + ", not 24";
    }
}

RootWindowCapture::~RootWindowCapture() {
    if (connection_) {
        xcb_disconnect(connection_);
    }
}

ScreenPicture RootWindowCapture::capture(int x, int y, int width, int height) {
    ScreenPicture picture;
    // After a constructor error, each capture gives a picture with no pixels and a zero origin.
    // Callers test pixels.empty().
    if (!error_.empty()) {
        return picture;
    }
    // Asks for the rectangle in Z-pixmap format with every plane, so each pixel arrives as one
    // word.
    const auto cookie =
        xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, static_cast<std::int16_t>(x),
                      static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width),
                      static_cast<std::uint16_t>(height), ~0u);
    xcb_get_image_reply_t* reply = xcb_get_image_reply(connection_, cookie, nullptr);
    if (!reply) {
        return picture;
    }
    // A depth-24 screen keeps its pixels as 32-bit words, blue in the lowest byte.
    const auto* data = xcb_get_image_data(reply);
    const int length = xcb_get_image_data_length(reply);
    // A short reply leaves the picture empty. For example, a 1920x16 band needs 122880 bytes.
    if (length >= width * height * 4) {
        picture.x = x;
        picture.y = y;
        picture.width = width;
        picture.height = height;
        picture.pixels.reserve(static_cast<std::size_t>(width * height));
        for (int i = 0; i < width * height; ++i) {
            const std::uint8_t* pixel = data + 4 * i;
            picture.pixels.push_back({pixel[2], pixel[1], pixel[0]});
        }
    }
    // The reply is freed on this path; the only earlier return happens when no reply was
    // allocated.
    std::free(reply);
    return picture;
}

}  // namespace tolvane::e2e
