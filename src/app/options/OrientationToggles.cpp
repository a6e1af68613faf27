/*
 * Treats orientation options as bit sets. It maps an orientation to a default set, chooses which
 * set a panel shows for the current orientation, and flips single bits while keeping the two
 * rotation bits exclusive.
 */
#include "app/options/OrientationToggles.h"

#include <array>

namespace tolvane::app {

using model::ImageOrientation;
using model::OrientationOptions;

std::int64_t canonicalOrientationOptions(ImageOrientation orientation) {
    // index: orientation - 1
    constexpr std::array<std::int64_t, 8> kCanonical = {0, 1, 3, 2, 6, 4, 10, 8};
    const auto raw = static_cast<std::uint32_t>(orientation);
    // Raw values 1 to 8 index the table at raw minus one, so 1 reads the first entry; 0 and
    // anything above 8 give 0.
    return raw >= 1 && raw <= 8 ? kCanonical[raw - 1] : 0;
}

std::int64_t shownOrientationOptions(std::int64_t stored, ImageOrientation current) {
    // The stored set is kept only if applying it to an upright picture reaches exactly the current
    // orientation.
    if (model::applying(ImageOrientation::up, OrientationOptions{stored}) == current) {
        return stored;
    }
    return canonicalOrientationOptions(current);
}

std::int64_t toggled(std::int64_t options, OrientationToggle toggle) {
    constexpr std::int64_t left = OrientationOptions::rotateLeftBit;
    constexpr std::int64_t right = OrientationOptions::rotateRightBit;
    std::int64_t flipped = 0;
    std::int64_t clearedOnConflict = left;
    switch (toggle) {
        case OrientationToggle::horizontalMirror:
            flipped = OrientationOptions::horizontalMirrorBit;
            break;
        case OrientationToggle::verticalMirror:
            flipped = OrientationOptions::verticalMirrorBit;
            break;
        case OrientationToggle::rotateLeft:
            flipped = left;
            clearedOnConflict = right;
            break;
        case OrientationToggle::rotateRight:
            flipped = right;
            break;
    }
    // Example: with only rotate right set, toggling rotate left sets left as well, finds both bits
    // set and clears right, so only left remains. Toggling left again just clears it.
    options ^= flipped;
    if ((options & left) && (options & right)) {
        options &= ~clearedOnConflict;
    }
    return options;
}

}  // namespace tolvane::app
