#pragma once

#include <optional>
#include <string_view>

namespace tolvane::media::ndi {

// The major versions of the runtime whose interface the player was written against.
inline constexpr int kOldestSupportedNdiMajor = 5;
inline constexpr int kNewestSupportedNdiMajor = 6;

// The major version a runtime's version text names: the number before the first dot of its
// first word that starts with digits and a dot ("NDI SDK LINUX 5.6.0" gives 5); none when no
// word does.
std::optional<int> ndiMajorVersion(std::string_view versionText);

}  // namespace tolvane::media::ndi
