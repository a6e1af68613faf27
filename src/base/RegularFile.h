#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace tolvane::base {

// Whether a symbolic link in the last component of a path is followed.
enum class FinalLink {
    refuse,  // files this program writes itself: a link there was put by someone else
    follow,  // system files, where links are the norm (/etc, /sys)
};

// Reads a whole file of at most `maxSize` bytes. Only a regular file is read: a FIFO, device,
// socket or folder is refused without blocking, and so is a link unless `links` allows it.
// An oversized file is refused by its size before a byte of it is read. `missing` tells a file
// that does not exist apart from one that cannot be read.
struct FileReadResult {
    std::optional<std::string> contents;
    bool missing = false;
    std::string error;
};
FileReadResult readWholeFile(const std::filesystem::path& path, std::size_t maxSize,
                             FinalLink links = FinalLink::refuse);

}  // namespace tolvane::base
