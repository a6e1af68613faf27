#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "base/coding/Coder.h"
#include "state/GScreenInfo.h"

namespace tolvane::state {

// A node's announcement: who it is and one report per output, keyed by the output's name.
struct GNodeInfo {
    std::string name;
    std::string guid;
    std::map<std::string, GScreenInfo> screens;
    std::optional<std::string> dedup;  // reserved; never filled by the player
    std::optional<std::string> appName;
    std::optional<std::string> appIdentifier;
    std::optional<std::string> appVersion;
    std::optional<std::string> appBuild;
    std::optional<std::uint16_t> http;
    std::optional<std::string> sysName;
    std::optional<std::string> sysVersion;
    std::optional<std::string> hwName;

    bool operator==(const GNodeInfo&) const = default;
};

base::coding::Value encodeValue(const GNodeInfo& info);
bool decodeValue(const base::coding::Value& value, GNodeInfo& info, base::coding::Decoder& d);

}  // namespace tolvane::state
