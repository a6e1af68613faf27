#pragma once

#include <optional>
#include <string>

#include "base/coding/Coder.h"

namespace tolvane::state {

// The payload of a discovery probe. The player's own probes send it empty.
struct GScanInfo {
    std::optional<std::string> tolvaneSource;
};

base::coding::Value encodeValue(const GScanInfo& info);
bool decodeValue(const base::coding::Value& value, GScanInfo& info, base::coding::Decoder& d);

}  // namespace tolvane::state
