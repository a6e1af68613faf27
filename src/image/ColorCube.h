#pragma once

#include <memory>
#include <vector>

namespace tolvane::image {

// A colour lookup table of dimension^3 premultiplied RGBA float entries, red varying fastest,
// then green, then blue: entry (i, j, k) is the mapping of (i, j, k) / (dimension - 1).
struct ColorCube {
    int dimension = 0;
    std::vector<float> entries;  // dimension^3 * 4 floats
    // Set by whoever fills the entries once they are known to be premultiplied colours with
    // alpha within 0...1 and red, green and blue at or above 0; false claims nothing.
    bool nonNegative = false;

    // Checks the entries for what `nonNegative` claims.
    bool entriesAreNonNegative() const {
        for (std::size_t i = 0; i + 3 < entries.size(); i += 4) {
            const float r = entries[i], g = entries[i + 1], b = entries[i + 2], a = entries[i + 3];
            if (!(a >= 0 && a <= 1 && r >= 0 && g >= 0 && b >= 0) || (a == 0 && r + g + b != 0)) {
                return false;
            }
        }
        return true;
    }

    bool isValid() const {
        return dimension >= 2 && dimension <= 128 &&
               entries.size() == static_cast<std::size_t>(dimension) * dimension * dimension * 4;
    }
};

}  // namespace tolvane::image
