/*
 * Turns MachineFacts into the derived identity values and caches them for this machine. The serial
 * number is kept only as a SHA-1 hash, and the identity strings and node id exist only when that
 * hash does.
 */
#include "state/MachineIdentity.h"

#include "state/Digest.h"
#include "state/StorageScrambler.h"

namespace tolvane::state {

MachineIdentity MachineIdentity::from(const MachineFacts& facts) {
    MachineIdentity id;
    id.machineName = facts.machineName;
    id.modelName = facts.modelName;
    if (facts.serialNumber) {
        id.serialNumberHash = sha1Hex(*facts.serialNumber);
    }
    id.builtinMACAddress = facts.builtinMACAddress;
    if (id.builtinMACAddress) {
        id.machineShortID = sha1Hex(*id.builtinMACAddress).substr(0, 12);
    }
    if (id.serialNumberHash) {
        id.machineIdentityString = *id.serialNumberHash + "/" + id.machineName + "/" + id.modelName;
        id.hardwareIdentityString =
            "#" + *id.serialNumberHash + "/" + id.machineShortID.value_or("") + "/" + id.modelName;
        // The string starts with "#", so the node id is "#" plus the first 11 characters of the
        // serial hash.
        id.defaultNodeGUID = id.hardwareIdentityString->substr(0, 12);
    }
    // Without a serial hash, fallbackIdentityText seeds the scrambler instead.
    id.storageScramblerSeed = state::storageScramblerSeed(
        id.machineIdentityString ? std::string_view(*id.machineIdentityString)
                                 : fallbackIdentityText());
    return id;
}

const MachineIdentity& MachineIdentity::current() {
    // Read once, on the first call; later calls share that result.
    static const MachineIdentity identity = from(readMachineFacts(MachineFactsSources::system()));
    return identity;
}

}  // namespace tolvane::state
