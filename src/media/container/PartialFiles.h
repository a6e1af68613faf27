#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tolvane::media {

// A hidden file that a download or a copy writes while its medium arrives; it is renamed to
// the medium's name once complete. Returns its descriptor and path, or the text of the failure.
struct PartialFile {
    int fd = -1;
    std::filesystem::path path;
};
std::optional<PartialFile> createPartialFile(const std::filesystem::path& folder,
                                             std::string* failure);

// Removes the partial files that an earlier run of the program left in `folder` when it was
// killed mid-way. Only the first call for a folder in this process sweeps it: the files that
// come later belong to this process's own transfers, which are still running or clean up after
// themselves.
void sweepLeftoverPartialFilesOnce(const std::filesystem::path& folder);

}  // namespace tolvane::media
