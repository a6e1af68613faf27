#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane::media {

// Random access to the bytes of a file, or of bytes in memory, for readers of untrusted
// headers: every read is bounded by the size known when it was opened and by a cap per read,
// and a read past the end gives what there is. Counts its reads so a reader can be held to a
// few of them. One thread.
class FileBytes {
  public:
    // The largest single read a reader may ask for; a sample table or an index larger than this
    // is not read at all.
    static constexpr std::size_t kMostBytesARead = std::size_t{16} << 20;

    // None when the file cannot be opened or is no regular file.
    static std::optional<FileBytes> open(const std::string& path);
    explicit FileBytes(std::string_view memory);
    ~FileBytes();
    FileBytes(FileBytes&& other) noexcept;
    FileBytes& operator=(FileBytes&&) = delete;
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;

    uint64_t size() const { return size_; }
    // Up to `count` bytes from `offset`: fewer where the file ends, none past its end or when
    // `count` passes kMostBytesARead.
    std::vector<uint8_t> read(uint64_t offset, std::size_t count);
    int reads() const { return reads_; }

  private:
    FileBytes(int fd, uint64_t size) : fd_(fd), size_(size) {}
    int fd_ = -1;
    std::string_view memory_;
    uint64_t size_ = 0;
    int reads_ = 0;
};

// Reads numbers from a block of bytes, front to back, in either byte order. Running past the
// end gives zeros and leaves the cursor failed for good, so a reader checks once at the end of
// a record rather than at every field.
class ByteCursor {
  public:
    explicit ByteCursor(const std::vector<uint8_t>& bytes, std::size_t from = 0)
        : ByteCursor(bytes.data(), bytes.size(), from) {}
    ByteCursor(const uint8_t* data, std::size_t size, std::size_t from = 0)
        : data_(data), size_(size), at_(from), ok_(from <= size) {}

    uint64_t be(int bytes);
    uint64_t le(int bytes);
    uint8_t u8() { return static_cast<uint8_t>(be(1)); }
    void skip(uint64_t bytes);
    // The next `bytes` bytes as text, empty when they run past the end.
    std::string_view text(std::size_t bytes);
    bool tagIs(std::string_view tag);  // reads tag.size() bytes

    bool ok() const { return ok_; }
    std::size_t at() const { return at_; }
    std::size_t left() const { return ok_ ? size_ - at_ : 0; }

  private:
    bool take(std::size_t bytes);
    const uint8_t* data_;
    std::size_t size_;
    std::size_t at_;
    bool ok_;
};

}  // namespace tolvane::media
