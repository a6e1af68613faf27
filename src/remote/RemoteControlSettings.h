#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <variant>

#include "remote/GQuorlinConfig.h"

namespace tolvane::remote {

// Where the player's remote control listens and broadcasts. The defaults are the ones
// controllers expect; a second player on one machine, and tests, move the ports.
struct RemoteControlSettings {
    std::uint16_t controlPort = 44188;  // the node's own socket
    std::uint16_t serverPort = 44188;   // where other nodes listen: the start-up scan goes there
    std::uint16_t httpPort = 44188;     // the HTTP server, also named in the announcement
    std::string broadcastAddress = "255.255.255.255";

    // The node's configuration on these ports, with the default bounds.
    GQuorlinConfig nodeConfig() const;
};

// Reads "--control-port", "--server-port", "--http-port" and "--broadcast-address", each with
// its value as the next argument or after "=". Other arguments are left to the rest of the
// program; a later option wins over an earlier one. The settings, or the text that says what
// is wrong with the first bad option.
std::variant<RemoteControlSettings, std::string> parseRemoteControlSettings(
    std::span<const char* const> arguments);

}  // namespace tolvane::remote
