#include "state/PrivateFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "base/FileDescriptor.h"

namespace tolvane::state {

namespace fs = std::filesystem;

namespace {

// Through a descriptor opened without following a link, so that a link put in the folder's
// place cannot redirect the change to another folder.
std::optional<std::string> restrictToOwner(const fs::path& folder) {
    // Not O_DIRECTORY: with it a link fails as "not a folder", without it as a link (ELOOP).
    const base::FileDescriptor fd(
        ::open(folder.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ELOOP) {
            return std::nullopt;
        }
        return "cannot restrict " + folder.string() + ": " + std::strerror(errno);
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return "cannot restrict " + folder.string() + ": not a folder";
    }
    // A folder that is already private is left alone: on a read-only disk the change would
    // fail and hide the write's own failure behind it.
    if ((info.st_mode & 07777) == S_IRWXU) {
        return std::nullopt;
    }
    if (::fchmod(fd.get(), S_IRWXU) != 0) {
        return "cannot restrict " + folder.string() + ": " + std::strerror(errno);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> ensurePrivateFolder(const fs::path& folder, ExistingFolder existing) {
    std::error_code ec;
    bool created = false;
    if (!fs::is_directory(folder, ec)) {
        created = fs::create_directories(folder, ec);
        if (ec) {
            return "cannot create " + folder.string() + ": " + ec.message();
        }
    }
    if (created || existing == ExistingFolder::restrict) {
        return restrictToOwner(folder);
    }
    return std::nullopt;
}

}  // namespace tolvane::state
