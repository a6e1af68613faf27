#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>

namespace tolvane::media {

// Bytes available to the user on the volume that holds a path, or the text of why that could
// not be read.
using FreeSpaceResult = std::variant<std::uint64_t, std::string>;

class FreeSpaceProvider {
  public:
    virtual ~FreeSpaceProvider() = default;
    virtual FreeSpaceResult freeBytes(const std::filesystem::path& path) = 0;
};

// statvfs(3): available blocks times the fragment size.
class VolumeFreeSpace final : public FreeSpaceProvider {
  public:
    FreeSpaceResult freeBytes(const std::filesystem::path& path) override;
    static VolumeFreeSpace& shared();
};

}  // namespace tolvane::media
