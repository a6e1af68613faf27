#pragma once

#include <optional>
#include <string>

#include "media/bridges/ndi/NdiRuntime.h"

namespace tolvane::media::ndi {

// The runtime's version text; none when no runtime is present.
std::optional<std::string> NDIVersionString(const Runtime& runtime = sharedRuntime());

}  // namespace tolvane::media::ndi
