#include "state/PrivateFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace tolvane::state {

namespace fs = std::filesystem;

namespace {

// Through a descriptor opened without following a link, so that a link put in the folder's
// place cannot redirect the change to another folder.
std::optional<std::string> restrictToOwner(const fs::path& folder) {
    // Not O_DIRECTORY: with it a link fails as "not a folder", without it as a link (ELOOP).
    const int fd = ::open(folder.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP) {
            return std::nullopt;
        }
        return "cannot restrict " + folder.string() + ": " + std::strerror(errno);
    }
    std::optional<std::string> error;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode)) {
        error = "cannot restrict " + folder.string() + ": not a folder";
    } else if (::fchmod(fd, S_IRWXU) != 0) {
        error = "cannot restrict " + folder.string() + ": " + std::strerror(errno);
    }
    ::close(fd);
    return error;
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
