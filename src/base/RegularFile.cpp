#include "base/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/FileDescriptor.h"

namespace tolvane::base {

namespace {

std::string errnoText(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

std::string tooLarge(const std::filesystem::path& path, std::size_t maxSize) {
    return path.string() + " is larger than " + std::to_string(maxSize) + " bytes";
}

}  // namespace

FileReadResult readWholeFile(const std::filesystem::path& path, std::size_t maxSize,
                             FinalLink links) {
    FileReadResult result;
    // Non-blocking so that opening a FIFO without a writer returns at once; the file type is
    // then checked on what was opened, not on a path that may have changed in between.
    int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    if (links == FinalLink::refuse) {
        flags |= O_NOFOLLOW;
    }
    FileDescriptor fd(::open(path.c_str(), flags));
    if (fd.get() < 0) {
        result.missing = errno == ENOENT;
        result.error = errno == ELOOP ? path.string() + " is a symbolic link"
                                      : errnoText("cannot open " + path.string());
        return result;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        result.error = errnoText("cannot read " + path.string());
        return result;
    }
    if (!S_ISREG(info.st_mode)) {
        result.error = path.string() + " is not a regular file";
        return result;
    }
    // Files under /proc and /sys report a size of 0, so the size is checked again while reading.
    if (static_cast<std::uintmax_t>(info.st_size) > maxSize) {
        result.error = tooLarge(path, maxSize);
        return result;
    }
    std::string data;
    data.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[16384];
    for (;;) {
        ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            result.error = errnoText("cannot read " + path.string());
            return result;
        }
        if (got == 0) {
            break;
        }
        if (data.size() + static_cast<std::size_t>(got) > maxSize) {
            result.error = tooLarge(path, maxSize);
            return result;
        }
        data.append(buffer, static_cast<std::size_t>(got));
    }
    result.contents = std::move(data);
    return result;
}

}  // namespace tolvane::base
