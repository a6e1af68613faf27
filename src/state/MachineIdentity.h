#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "state/MachineFacts.h"

namespace tolvane::state {

// The identity values the player derives from its machine: they name the host-preference
// file, seed the player-state scrambler and give the control node its default identifier.
struct MachineIdentity {
    std::optional<std::string> serialNumberHash;  // SHA-1 hex of the serial number
    std::string machineName;
    std::string modelName;
    std::optional<std::string> builtinMACAddress;
    std::optional<std::string> machineShortID;          // first 12 hex digits of SHA-1(address)
    std::optional<std::string> machineIdentityString;   // hash/machine/model
    std::optional<std::string> hardwareIdentityString;  // #hash/shortID/model
    std::optional<std::string> defaultNodeGUID;         // first 12 characters of the above
    std::uint32_t storageScramblerSeed = 0;

    static MachineIdentity from(const MachineFacts& facts);

    // This machine's values, read once per process on first use.
    static const MachineIdentity& current();
};

}  // namespace tolvane::state
