/*
 * Opens a regular file by descriptor, or wraps bytes in memory, and serves reads from either, each
 * clamped to the size fixed when it was made and counted. Reads go by position through pread, so
 * no file offset is shared between calls. ByteCursor then parses the returned blocks; each of its
 * reads passes through take, whose first failure leaves the cursor failed for good.
 */
#include "media/player/stated/FileBytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace tolvane::media {

std::optional<FileBytes> FileBytes::open(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat status {};
    // Only a regular file's st_size gives the fixed bound that every later read is clamped to.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0) {
        ::close(fd);
        return std::nullopt;
    }
    return FileBytes(fd, static_cast<uint64_t>(status.st_size));
}

FileBytes::FileBytes(std::string_view memory) : memory_(memory), size_(memory.size()) {}

FileBytes::~FileBytes() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

// The descriptor moves and other keeps -1, so only the new object closes it.
FileBytes::FileBytes(FileBytes&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      memory_(other.memory_),
      size_(other.size_),
      reads_(other.reads_) {}

std::vector<uint8_t> FileBytes::read(uint64_t offset, std::size_t count) {
    // Rejected reads are counted as well.
    ++reads_;
    if (offset >= size_ || count > kMostBytesARead) {
        return {};
    }
    // Example: size 100, offset 90, count 30 gives wanted 10.
    const auto wanted = static_cast<std::size_t>(std::min<uint64_t>(count, size_ - offset));
    std::vector<uint8_t> bytes(wanted);
    if (fd_ < 0) {
        std::memcpy(bytes.data(), memory_.data() + offset, wanted);
        return bytes;
    }
    std::size_t got = 0;
    // pread may return fewer bytes than asked, so it loops; the resize drops any tail left unread.
    while (got < wanted) {
        const ssize_t n =
            ::pread(fd_, bytes.data() + got, wanted - got, static_cast<off_t>(offset + got));
        if (n <= 0) {
            break;  // the file shrank, or cannot be read: what was read is all there is
        }
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

bool ByteCursor::take(std::size_t bytes) {
    // Comparing against size_ - at_ cannot overflow, as at_ stays within size_ while ok_.
    if (!ok_ || size_ - at_ < bytes) {
        ok_ = false;
        return false;
    }
    return true;
}

uint64_t ByteCursor::be(int bytes) {
    if (!take(static_cast<std::size_t>(bytes))) {
        return 0;
    }
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) {
        value = (value << 8) | data_[at_++];
    }
    return value;
}

// Example: bytes 01 02 read as 0x0201.
uint64_t ByteCursor::le(int bytes) {
    if (!take(static_cast<std::size_t>(bytes))) {
        return 0;
    }
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) {
        value |= static_cast<uint64_t>(data_[at_++]) << (8 * i);
    }
    return value;
}

void ByteCursor::skip(uint64_t bytes) {
    if (!ok_ || size_ - at_ < bytes) {
        ok_ = false;
        return;
    }
    at_ += static_cast<std::size_t>(bytes);
}

std::string_view ByteCursor::text(std::size_t bytes) {
    if (!take(bytes)) {
        return {};
    }
    const std::string_view out(reinterpret_cast<const char*>(data_ + at_), bytes);
    at_ += bytes;
    return out;
}

bool ByteCursor::tagIs(std::string_view tag) {
    return text(tag.size()) == tag;
}

}  // namespace tolvane::media
