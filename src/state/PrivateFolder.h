#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tolvane::state {

// Whether an existing folder is made private too, or only one this call creates.
enum class ExistingFolder {
    restrict,  // the folder is this program's own
    keep,      // the folder may be shared (the user's settings folder, the temporary folder)
};

// Makes `folder` with its parents and gives it mode 0700 (see ExistingFolder). A folder that is
// a symbolic link keeps its mode: the link's target belongs to whoever set the link up. Returns
// the reason when the folder cannot be made.
std::optional<std::string> ensurePrivateFolder(const std::filesystem::path& folder,
                                               ExistingFolder existing);

}  // namespace tolvane::state
