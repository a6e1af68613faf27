#include "ScreenSampler.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

namespace tolvane::e2e {

double monotonicSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

ScreenSampler::ScreenSampler(const std::string& displayName) {
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(displayName.c_str(), &screenNumber);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) {
        xcb_screen_next(&screens);
    }
    if (screens.rem == 0) {
        xcb_disconnect(connection);
        return;
    }
    connection_ = connection;
    root_ = screens.data->root;
}

ScreenSampler::~ScreenSampler() {
    if (connection_) {
        xcb_disconnect(connection_);
    }
}

std::optional<ScreenSampler::Pixels> ScreenSampler::sample(const Area& area) {
    if (!connection_) {
        return std::nullopt;
    }
    const auto cookie = xcb_get_image(
        connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, static_cast<std::int16_t>(area.x),
        static_cast<std::int16_t>(area.y), static_cast<std::uint16_t>(area.width),
        static_cast<std::uint16_t>(area.height), ~0u);
    xcb_get_image_reply_t* reply = xcb_get_image_reply(connection_, cookie, nullptr);
    if (!reply) {
        return std::nullopt;
    }
    // A depth-24 root window comes as 32 bits a pixel, blue first.
    const auto count = static_cast<std::size_t>(area.width) * static_cast<std::size_t>(area.height);
    std::optional<Pixels> pixels;
    if (static_cast<std::size_t>(xcb_get_image_data_length(reply)) >= count * 4) {
        pixels.emplace(count);
        std::memcpy(pixels->data(), xcb_get_image_data(reply), count * 4);
        for (auto& pixel : *pixels) {
            pixel &= 0xffffff;
        }
    }
    std::free(reply);
    return pixels;
}

}  // namespace tolvane::e2e
