#pragma once

#include <cstdint>

#include "model/OrientationOptions.h"

namespace tolvane::app {

// The options that bring an upright picture to `orientation` in the fewest steps; 0 for a
// value outside the eight orientations.
std::int64_t canonicalOrientationOptions(model::ImageOrientation orientation);

// The options to show for a player at `current`: the stored ones when they lead there (so a
// combination that reaches the same orientation another way is shown as it was chosen),
// otherwise the canonical ones.
std::int64_t shownOrientationOptions(std::int64_t stored, model::ImageOrientation current);

enum class OrientationToggle { horizontalMirror, verticalMirror, rotateLeft, rotateRight };

// Flips one option. The two rotations exclude each other: turning one on turns the other
// off, and a mirror toggled while both are set keeps only rotate right.
std::int64_t toggled(std::int64_t options, OrientationToggle toggle);

}  // namespace tolvane::app
