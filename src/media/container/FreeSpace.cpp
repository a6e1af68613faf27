/*
 * Reads how much space is left on a volume through statvfs, and keeps one process-wide provider
 * for callers that bring none of their own.
 */
#include "media/container/FreeSpace.h"

#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>

namespace tolvane::media {

FreeSpaceResult VolumeFreeSpace::freeBytes(const std::filesystem::path& path) {
    struct statvfs info {};
    if (::statvfs(path.c_str(), &info) != 0) {
        return std::string(std::strerror(errno));
    }
    // f_bavail leaves out blocks reserved for the superuser; both values are widened first so that
    // the product is computed in 64 bits.
    return static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
}

VolumeFreeSpace& VolumeFreeSpace::shared() {
    static VolumeFreeSpace instance;
    return instance;
}

}  // namespace tolvane::media
