/*
 * Replaces a file by writing a hidden temporary beside it, flushing it and renaming it over the
 * target, and removes temporaries that interrupted writes left behind. Write, fsync and rename go
 * through an AtomicWriteCalls table so that tests can fail each one. Any failure after the
 * temporary exists removes it and returns errno's text.
 */
#include "base/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

namespace tolvane::base {

namespace {
// Reads errno when called, so it must run before any later call, such as close or unlink, can
// change it.
std::string errnoText(std::string_view what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// Loops because write may take only part of the data: with 10 bytes and 4 written, 6 are left for
// the next call. EINTR retries.
bool writeAll(const AtomicWriteCalls& calls, int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t written = calls.write(fd, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (written == 0) {
            // No progress and no error: retrying would spin for good.
            errno = EIO;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// ".name.Ab12Cd", the form mkostemp gives the temporary files made below; `target` limits the
// match to the temporary files of one name.
bool isTemporaryName(std::string_view name, std::optional<std::string_view> target) {
    // For ".name.Ab12Cd" the dot sits at index 5, and substr(1, 4) gives "name" to compare with
    // `target`. Nine characters is the least.
    constexpr std::size_t suffix = 6;
    if (name.size() < suffix + 3 || name.front() != '.' || name[name.size() - suffix - 1] != '.') {
        return false;
    }
    for (std::size_t i = name.size() - suffix; i < name.size(); ++i) {
        if (!std::isalnum(static_cast<unsigned char>(name[i]))) {
            return false;
        }
    }
    return !target || name.substr(1, name.size() - suffix - 2) == *target;
}

void removeTemporaryFiles(const std::filesystem::path& folder,
                          std::optional<std::string_view> target) {
    std::error_code ec;
    // An open or iteration error ends the walk. Entries that fail to stat or to be removed are
    // skipped.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        std::error_code statError;
        if (it->is_regular_file(statError) &&
            isTemporaryName(it->path().filename().string(), target)) {
            std::error_code ignored;
            std::filesystem::remove(it->path(), ignored);
        }
    }
}
}  // namespace

const AtomicWriteCalls& AtomicWriteCalls::system() {
    static const AtomicWriteCalls calls{
        [](int fd, const void* data, std::size_t size) { return ::write(fd, data, size); },
        [](int fd) { return ::fsync(fd); },
        [](const char* from, const char* to) { return ::rename(from, to); },
    };
    return calls;
}

std::optional<std::string> writeFileAtomically(const std::filesystem::path& path,
                                               std::string_view contents, unsigned mode) {
    return writeFileAtomically(path, contents, mode, AtomicWriteCalls::system());
}

std::optional<std::string> writeFileAtomically(const std::filesystem::path& path,
                                               std::string_view contents, unsigned mode,
                                               const AtomicWriteCalls& calls) {
    // A bare name like "notes" has no parent, so the temporary goes in "." as "./.notes.XXXXXX".
    // Using the same folder keeps the rename on one filesystem.
    const std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
    std::string tempName = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
    // mkostemp rewrites the XXXXXX in place, so it needs a writable, NUL-terminated copy.
    std::vector<char> tempPath(tempName.begin(), tempName.end());
    tempPath.push_back('\0');
    int fd = ::mkostemp(tempPath.data(), O_CLOEXEC);  // created with mode 0600
    if (fd < 0) {
        return errnoText("cannot create temporary file in " + folder.string());
    }
    // Takes the errno text first, since close and unlink may overwrite errno.
    auto fail = [&](std::string_view what) {
        std::string reason = errnoText(what);
        ::close(fd);
        ::unlink(tempPath.data());
        return reason;
    };
    if (!writeAll(calls, fd, contents)) {
        return fail("write failed");
    }
    // The mode is set before fsync, so the flushed file already carries it.
    if (::fchmod(fd, static_cast<mode_t>(mode)) != 0) {
        return fail("chmod failed");
    }
    if (calls.fsync(fd) != 0) {
        return fail("fsync failed");
    }
    // This does not go through `fail`, which would close the descriptor a second time.
    if (::close(fd) != 0) {
        std::string reason = errnoText("close failed");
        ::unlink(tempPath.data());
        return reason;
    }
    // After a failed rename the target is untouched, so only the temporary is removed.
    if (calls.rename(tempPath.data(), path.c_str()) != 0) {
        std::string reason = errnoText("rename failed");
        ::unlink(tempPath.data());
        return reason;
    }
    // Make the rename itself durable.
    int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The target is already replaced at this point, so success is returned whether or not the
    // folder can be opened and flushed.
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return std::nullopt;
}

void removeLeftoverTemporaryFiles(const std::filesystem::path& folder) {
    removeTemporaryFiles(folder, std::nullopt);
}

void removeLeftoverTemporaryFilesOf(const std::filesystem::path& target) {
    const std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
    removeTemporaryFiles(folder, target.filename().string());
}

}  // namespace tolvane::base
