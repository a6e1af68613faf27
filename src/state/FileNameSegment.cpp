/*
 * Checks a name that comes from outside before it becomes a single segment of a path.
 */
#include "state/FileNameSegment.h"

namespace tolvane::state {

namespace {
// Counts bytes, not characters, so a UTF-8 name may hold fewer than 255 characters.
constexpr std::size_t kMaxFileNameBytes = 255;
}  // namespace

bool isSafeFileName(std::string_view name) {
    if (name.empty() || name.size() > kMaxFileNameBytes || name == "." || name == "..") {
        return false;
    }
    return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

}  // namespace tolvane::state
