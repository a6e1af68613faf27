/*
 * Copies a regular file through a partial file made in the destination's folder, then renames it
 * over the destination. Readers therefore see either the old destination or the whole copy, never
 * a half-written one. Every failure path returns the error text and unlinks the partial file.
 */
#include "media/container/LocalCopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "base/FileDescriptor.h"
#include "media/container/PartialFiles.h"

namespace tolvane::media {
namespace fs = std::filesystem;
using base::FileDescriptor;

namespace {

std::string errorText(int error) {
    return std::strerror(error);
}

// Reads 64 KiB at a time until read returns 0. A read or write interrupted by a signal is retried,
// and the inner loop keeps writing until a short write has put out the whole chunk.
std::optional<std::string> copyContents(int from, int to) {
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t n = ::read(from, buffer.data(), buffer.size());
        if (n == 0) {
            return std::nullopt;
        }
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errorText(errno);
        }
        ssize_t written = 0;
        while (written < n) {
            const ssize_t w = ::write(to, buffer.data() + written, n - written);
            if (w < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return errorText(errno);
            }
            written += w;
        }
    }
}

}  // namespace

std::optional<std::string> copyRegularFile(const fs::path& source, const fs::path& destination) {
    // A NUL would silently cut the path short.
    if (source.native().find('\0') != std::string::npos) {
        return std::string("invalid path");
    }
    // O_NONBLOCK keeps opening a pipe from waiting for a writer before fstat can refuse it.
    // O_NOCTTY keeps a terminal from becoming the controlling terminal.
    FileDescriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (in.get() < 0) {
        return errorText(errno);
    }
    struct stat info {};
    if (::fstat(in.get(), &info) != 0) {
        return errorText(errno);
    }
    // The type is checked on the open descriptor, so the file checked is the very one that is
    // read.
    if (!S_ISREG(info.st_mode)) {
        return std::string("not a regular file");
    }
    std::string createFailure;
    const auto partial = createPartialFile(destination.parent_path(), &createFailure);
    if (!partial) {
        return createFailure;
    }
    // Wrapping the partial file's descriptor closes it on every early return.
    FileDescriptor out(partial->fd);
    const fs::path& temporary = partial->path;
    auto failure = copyContents(in.get(), out.get());
    // The close is done explicitly and counts as a failure when it fails, because write errors can
    // surface only then. release hands the descriptor over so that it is not closed twice.
    if (!failure && ::close(out.release()) != 0) {
        failure = errorText(errno);
    }
    // The rename stays within one folder, so it replaces the destination in a single step.
    if (!failure && ::rename(temporary.c_str(), destination.c_str()) != 0) {
        failure = errorText(errno);
    }
    if (failure) {
        ::unlink(temporary.c_str());
    }
    return failure;
}

}  // namespace tolvane::media
