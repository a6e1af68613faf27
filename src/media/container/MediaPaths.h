#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace tolvane::media {

// The folder of the application's caches: "$XDG_CACHE_HOME/Tolvane Player", or
// "~/.cache/Tolvane Player", or the temporary folder's "Tolvane Player" when there is no usable
// caches folder. Computed once per process; every media cache folder lies in it.
const std::filesystem::path& applicationCachesFolder();

// The same rule over given variables (nullptr: unset). Relative values are ignored, as the
// base-directory convention asks. Creates the caches folder itself (not the application's).
std::filesystem::path applicationCachesFolderFor(const char* xdgCacheHome, const char* home,
                                                 const std::filesystem::path& temporaryFolder);

// True when `name` can only ever name an entry directly inside a folder: not empty, not "."
// or "..", without "/" or NUL, and short enough for a file name.
bool isSafeFileName(std::string_view name);

// The one way to turn a name into a path inside `folder`; none when the name could leave it.
std::optional<std::filesystem::path> childPath(const std::filesystem::path& folder,
                                               std::string_view name);

}  // namespace tolvane::media
