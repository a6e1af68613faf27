#pragma once

namespace tolvane::image {

// One colour in the working space: premultiplied, sRGB-encoded, extended range allowed.
struct Rgba {
    float r = 0;
    float g = 0;
    float b = 0;
    float a = 0;
    bool operator==(const Rgba&) const = default;
};

}  // namespace tolvane::image
