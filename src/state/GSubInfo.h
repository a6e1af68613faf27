#pragma once

#include <optional>
#include <string>

#include "base/coding/Coder.h"
#include "state/PlaybackDefaults.h"

namespace tolvane::state {

// A controller's subscription: its playback defaults, media clock and media base.
struct GSubInfo {
    std::optional<PlaybackDefaults> defaults;
    std::optional<double> mediaTime;  // seconds
    std::optional<std::string> mediaBase;
};

base::coding::Value encodeValue(const GSubInfo& info);
bool decodeValue(const base::coding::Value& value, GSubInfo& info, base::coding::Decoder& d);

}  // namespace tolvane::state
