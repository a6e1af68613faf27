#pragma once

#include <optional>

namespace tolvane::output {

struct FramebufferSize {
    int width = 0;
    int height = 0;
    bool operator==(const FramebufferSize&) const = default;
};

// The size of `framebuffer` in the current GL context: of its first colour attachment for a
// framebuffer object, of the current drawable (asked of GLX or EGL, whichever made the context)
// for the default one. Nothing when it cannot be told.
std::optional<FramebufferSize> currentFramebufferSize(unsigned framebuffer);

}  // namespace tolvane::output
