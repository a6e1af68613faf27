/*
 * Creates uniquely named hidden partial files with `mkostemp`, and removes the ones an earlier run
 * left behind. The sweep runs at most once per normalised folder in a process, because a static
 * set remembers which folders have been swept.
 */
#include "media/container/PartialFiles.h"

#include <fcntl.h>
#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/Log.h"

namespace tolvane::media {
namespace fs = std::filesystem;

namespace {

// Creation and the sweep both match on this prefix, so the two must stay the same.
constexpr std::string_view kPartialPrefix = ".~partial~";

}  // namespace

std::optional<PartialFile> createPartialFile(const fs::path& folder, std::string* failure) {
    std::string pattern = (folder / (std::string(kPartialPrefix) + "XXXXXX")).string();
    // `mkostemp` rewrites the `XXXXXX` in place, so it needs a writable, NUL-terminated buffer.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // `O_CLOEXEC` keeps the descriptor from being inherited by programs started with exec.
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        if (failure != nullptr) {
            *failure = std::strerror(errno);
        }
        return std::nullopt;
    }
    return PartialFile{fd, fs::path(name.data())};
}

void sweepLeftoverPartialFilesOnce(const fs::path& folder) {
    static std::mutex mutex;
    static std::set<fs::path> swept;
    {
        std::lock_guard lock(mutex);
        // Normalising means `a/./b` and `a/b` count as one folder. The lock covers only the set,
        // so the sweep itself runs unlocked.
        if (!swept.insert(folder.lexically_normal()).second) {
            return;
        }
    }
    // Entries are collected first and removed afterwards, so removing files does not disturb the
    // directory iteration.
    std::vector<fs::path> leftovers;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code kind;
        if (it->path().filename().string().starts_with(kPartialPrefix) &&
            it->symlink_status(kind).type() != fs::file_type::directory) {
            leftovers.push_back(it->path());
        }
    }
    for (const fs::path& leftover : leftovers) {
        std::error_code failed;
        fs::remove(leftover, failed);
        if (failed) {
            base::logError(base::Topic::mediaContainer,
                           "Failed deleting " + leftover.filename().string() + ":",
                           failed.message());
        }
    }
}

}  // namespace tolvane::media
