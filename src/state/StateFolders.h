#pragma once

#include <filesystem>

namespace tolvane::state {

// The application's folder in the user's cache folder: $XDG_CACHE_HOME or ~/.cache, then the
// display name; under the temporary folder when neither is usable. The variables are passed
// in (nullptr: unset); relative paths are ignored, as the base-directory convention asks.
std::filesystem::path applicationCachesFolder(const char* xdgCacheHome, const char* home);

// The application's folder for data that outlives resets of its settings: $XDG_DATA_HOME or
// ~/.local/share, then the display name; the temporary folder itself when neither is usable.
std::filesystem::path applicationSupportFolder(const char* xdgDataHome, const char* home);

// The same from this process's environment.
std::filesystem::path applicationCachesFolder();
std::filesystem::path applicationSupportFolder();

}  // namespace tolvane::state
