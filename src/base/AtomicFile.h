#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tolvane::base {

// Replaces `path` with `contents` so that readers see either the old or the new file, never a
// part: a temporary file in the same folder is written, flushed to disk, given `mode` and
// renamed over the target. Returns the reason on failure (the target is then unchanged).
std::optional<std::string> writeFileAtomically(const std::filesystem::path& path,
                                               std::string_view contents, unsigned mode = 0600);

// Deletes the temporary files that writes killed part-way left in `folder`: hidden regular
// files named after a target with a six-character random suffix (".name.Ab12Cd").
void removeLeftoverTemporaryFiles(const std::filesystem::path& folder);

// Reads a whole file of at most `maxSize` bytes. `missing` tells a file that does not exist
// apart from one that cannot be read.
struct FileReadResult {
    std::optional<std::string> contents;
    bool missing = false;
    std::string error;
};
FileReadResult readWholeFile(const std::filesystem::path& path, std::size_t maxSize);

}  // namespace tolvane::base
