#pragma once

#include <memory>
#include <vector>

namespace tolvane::image {

// A colour lookup table of dimension^3 premultiplied RGBA float entries, red varying fastest,
// then green, then blue: entry (i, j, k) is the mapping of (i, j, k) / (dimension - 1).
struct ColorCube {
    int dimension = 0;
    std::vector<float> entries;  // dimension^3 * 4 floats

    bool isValid() const {
        return dimension >= 2 && dimension <= 128 &&
               entries.size() == static_cast<std::size_t>(dimension) * dimension * dimension * 4;
    }
};

}  // namespace tolvane::image
