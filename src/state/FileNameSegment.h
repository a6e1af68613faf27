#pragma once

#include <string_view>

namespace tolvane::state {

// True when `name` can be used as one file name inside a folder without reaching anything
// outside it: not empty, no "/", no NUL, not "." or "..", and at most 255 bytes long.
// Output names and preference keys come from outside and pass this test before they become
// part of a path.
bool isSafeFileName(std::string_view name);

}  // namespace tolvane::state
