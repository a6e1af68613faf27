/*
 * Resolves the per-user cache and data folders from environment values. A set, absolute XDG
 * variable wins, then an absolute HOME with the conventional subfolder, then the temporary folder.
 */
#include "state/StateFolders.h"

#include <cstdlib>
#include <optional>
#include <system_error>

#include "base/DisplayName.h"

namespace tolvane::state {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> absoluteVariable(const char* value) {
    // Unset, empty and relative values all count as missing, so a relative HOME falls through to
    // the next choice.
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    fs::path p(value);
    if (!p.is_absolute()) {
        return std::nullopt;
    }
    return p;
}

fs::path temporaryFolder() {
    std::error_code ec;
    fs::path tmp = fs::temp_directory_path(ec);
    // When the system cannot name a temporary folder, /tmp is used.
    return ec ? fs::path("/tmp") : tmp;
}

std::optional<fs::path> userFolder(const char* xdgValue, const char* home,
                                   const fs::path& homeRelative) {
    if (auto p = absoluteVariable(xdgValue)) {
        return *p;
    }
    if (auto h = absoluteVariable(home)) {
        return *h / homeRelative;
    }
    return std::nullopt;
}

}  // namespace

fs::path applicationCachesFolder(const char* xdgCacheHome, const char* home) {
    const fs::path app{std::string(base::displayName())};
    if (auto folder = userFolder(xdgCacheHome, home, ".cache")) {
        return *folder / app;
    }
    // The cache fallback still appends the display name, so caches land in a named subfolder of
    // the temporary folder.
    return temporaryFolder() / app;
}

fs::path applicationSupportFolder(const char* xdgDataHome, const char* home) {
    if (auto folder = userFolder(xdgDataHome, home, ".local/share")) {
        return *folder / std::string(base::displayName());
    }
    // Unlike caches, data falls back to the temporary folder itself, with no application
    // subfolder.
    return temporaryFolder();
}

fs::path applicationCachesFolder() {
    return applicationCachesFolder(std::getenv("XDG_CACHE_HOME"), std::getenv("HOME"));
}

fs::path applicationSupportFolder() {
    return applicationSupportFolder(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
}

}  // namespace tolvane::state
