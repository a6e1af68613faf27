/*
 * Chooses the application's caches folder and turns names into paths that cannot leave a given
 * folder. `applicationCachesFolderFor` takes `XDG_CACHE_HOME`, then `HOME/.cache`, then the
 * temporary folder, and creates the chosen base before the application's display name is appended
 * to it. `applicationCachesFolder` runs that rule once over the process environment. `childPath`
 * relies on `isSafeFileName` and then checks the joined path a second time.
 */
#include "media/container/MediaPaths.h"

#include <cstdlib>
#include <string>
#include <system_error>

#include "base/DisplayName.h"

namespace tolvane::media {
namespace fs = std::filesystem;

namespace {

// Names longer than this many bytes are refused.
constexpr std::size_t kMaxFileNameBytes = 255;

std::optional<fs::path> absoluteVariable(const char* value) {
    // An empty value is treated the same as an unset one.
    if (value == nullptr || value[0] == '\0') {
        return std::nullopt;
    }
    fs::path p(value);
    // A relative value such as `cache` is ignored.
    if (!p.is_absolute()) {
        return std::nullopt;
    }
    return p;
}

}  // namespace

fs::path applicationCachesFolderFor(const char* xdgCacheHome, const char* home,
                                    const fs::path& temporaryFolder) {
    std::optional<fs::path> caches = absoluteVariable(xdgCacheHome);
    if (!caches) {
        if (auto h = absoluteVariable(home)) {
            caches = *h / ".cache";
        }
    }
    if (caches) {
        std::error_code ec;
        fs::create_directories(*caches, ec);
        // If the path exists but is not a directory, for example a plain file, the temporary
        // folder is used instead.
        if (ec || !fs::is_directory(*caches, ec)) {
            caches.reset();
        }
    }
    return caches.value_or(temporaryFolder) / std::string(base::displayName());
}

const fs::path& applicationCachesFolder() {
    // A function-local static, so C++ initialises it once, even when several threads call at the
    // same time.
    static const fs::path folder = [] {
        std::error_code ec;
        fs::path temporary = fs::temp_directory_path(ec);
        if (ec) {
            // Used when the system reports no temporary folder.
            temporary = "/tmp";
        }
        return applicationCachesFolderFor(std::getenv("XDG_CACHE_HOME"), std::getenv("HOME"),
                                          temporary);
    }();
    return folder;
}

bool isSafeFileName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.size() <= kMaxFileNameBytes &&
           name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

std::optional<fs::path> childPath(const fs::path& folder, std::string_view name) {
    if (!isSafeFileName(name)) {
        return std::nullopt;
    }
    fs::path child = folder / fs::path(std::string(name));
    // A second guard: the joined path's last component must be exactly the given name, otherwise
    // no path is returned.
    if (child.filename() != fs::path(std::string(name))) {
        return std::nullopt;
    }
    return child;
}

}  // namespace tolvane::media
