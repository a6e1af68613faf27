#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace tolvane::e2e {

// An xcb reply, freed with the owner.
template <typename Reply>
using Owned = std::unique_ptr<Reply, decltype(&std::free)>;

template <typename Reply>
Owned<Reply> own(Reply* reply) {
    return Owned<Reply>(reply, &std::free);
}

// A connection of the test's own to the display's screen, and that screen's root window.
struct XcbScreen {
    xcb_connection_t* connection = nullptr;  // none when the server did not answer
    std::uint32_t root = 0;
};
XcbScreen connectToScreen(const std::string& displayName);

}  // namespace tolvane::e2e
