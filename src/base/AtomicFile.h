#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/RegularFile.h"

namespace tolvane::base {

// The system calls of a replacing write that can fail after the temporary file exists; tests
// swap them to fail each step in turn.
struct AtomicWriteCalls {
    std::function<ssize_t(int fd, const void* data, std::size_t size)> write;
    std::function<int(int fd)> fsync;
    std::function<int(const char* from, const char* to)> rename;

    // ::write, ::fsync and ::rename.
    static const AtomicWriteCalls& system();
};

// Replaces `path` with `contents` so that readers see either the old or the new file, never a
// part: a temporary file in the same folder is written, flushed to disk, given `mode` and
// renamed over the target. Returns the reason on failure (the target is then unchanged and the
// temporary file gone).
std::optional<std::string> writeFileAtomically(const std::filesystem::path& path,
                                               std::string_view contents, unsigned mode = 0600);
std::optional<std::string> writeFileAtomically(const std::filesystem::path& path,
                                               std::string_view contents, unsigned mode,
                                               const AtomicWriteCalls& calls);

// Deletes the temporary files that writes killed part-way left in `folder`: hidden regular
// files named after a target with a six-character random suffix (".name.Ab12Cd"). For a
// folder that holds only this program's files.
void removeLeftoverTemporaryFiles(const std::filesystem::path& folder);

// The same for the temporary files of the one file `target`, for folders shared with others.
void removeLeftoverTemporaryFilesOf(const std::filesystem::path& target);

}  // namespace tolvane::base
