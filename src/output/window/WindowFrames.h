#pragma once

#include <QRect>
#include <string_view>
#include <vector>

namespace tolvane::base {
class UserDefaults;
}

namespace tolvane::output {

// Where the movable player windows of windowed mode were, kept across launches: a list of
// "x y width height" texts, one per window. Entries that do not read as a usable frame are
// skipped.
inline constexpr std::string_view playerWindowFramesKey = "PlayerWindowFrames";

std::vector<QRect> storedWindowFrames(const base::UserDefaults& defaults);
void storeWindowFrames(base::UserDefaults& defaults, const std::vector<QRect>& frames);

}  // namespace tolvane::output
