#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tolvane::media {

// Copies a regular file (a link to one counts) into `destination` through a temporary file in
// the destination's folder, renamed into place when complete. Devices, pipes and folders are
// refused. Returns the text of the failure, or none; a failed copy leaves nothing behind.
std::optional<std::string> copyRegularFile(const std::filesystem::path& source,
                                           const std::filesystem::path& destination);

}  // namespace tolvane::media
