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
std::string errnoText(std::string_view what) {
    return std::string(what) + ": " + std::strerror(errno);
}

bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}
}  // namespace

std::optional<std::string> writeFileAtomically(const std::filesystem::path& path,
                                               std::string_view contents, unsigned mode) {
    const std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
    std::string tempName = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
    std::vector<char> tempPath(tempName.begin(), tempName.end());
    tempPath.push_back('\0');
    int fd = ::mkostemp(tempPath.data(), O_CLOEXEC);  // created with mode 0600
    if (fd < 0) {
        return errnoText("cannot create temporary file in " + folder.string());
    }
    auto fail = [&](std::string_view what) {
        std::string reason = errnoText(what);
        ::close(fd);
        ::unlink(tempPath.data());
        return reason;
    };
    if (!writeAll(fd, contents)) {
        return fail("write failed");
    }
    if (::fchmod(fd, static_cast<mode_t>(mode)) != 0) {
        return fail("chmod failed");
    }
    if (::fsync(fd) != 0) {
        return fail("fsync failed");
    }
    if (::close(fd) != 0) {
        std::string reason = errnoText("close failed");
        ::unlink(tempPath.data());
        return reason;
    }
    if (::rename(tempPath.data(), path.c_str()) != 0) {
        std::string reason = errnoText("rename failed");
        ::unlink(tempPath.data());
        return reason;
    }
    // Make the rename itself durable.
    int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return std::nullopt;
}

void removeLeftoverTemporaryFiles(const std::filesystem::path& folder) {
    auto isTemporaryName = [](const std::string& name) {
        constexpr std::size_t suffix = 6;
        if (name.size() < suffix + 3 || name.front() != '.' ||
            name[name.size() - suffix - 1] != '.') {
            return false;
        }
        for (std::size_t i = name.size() - suffix; i < name.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(name[i]);
            if (!std::isalnum(c)) {
                return false;
            }
        }
        return true;
    };
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        std::error_code statError;
        if (it->is_regular_file(statError) && isTemporaryName(it->path().filename().string())) {
            std::error_code ignored;
            std::filesystem::remove(it->path(), ignored);
        }
    }
}

FileReadResult readWholeFile(const std::filesystem::path& path, std::size_t maxSize) {
    FileReadResult result;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        result.missing = errno == ENOENT;
        result.error = errnoText("cannot open " + path.string());
        return result;
    }
    std::string data;
    char buffer[16384];
    for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            result.error = errnoText("cannot read " + path.string());
            ::close(fd);
            return result;
        }
        if (got == 0) {
            break;
        }
        if (data.size() + static_cast<std::size_t>(got) > maxSize) {
            result.error = path.string() + " is larger than " + std::to_string(maxSize) + " bytes";
            ::close(fd);
            return result;
        }
        data.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    result.contents = std::move(data);
    return result;
}

}  // namespace tolvane::base
