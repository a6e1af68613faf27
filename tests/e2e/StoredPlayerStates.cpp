/*
 * Reads back every .playerstate file a player left under a folder, the way a later start would. It
 * unscrambles each file with this machine's seed, parses the bytes as JSON and decodes a screen
 * state. Each file ends up in either the states or the corrupt map, keyed by its stem, with the
 * reason for any failure.
 */
#include "StoredPlayerStates.h"

#include <fstream>
#include <span>
#include <sstream>

#include "base/coding/Json.h"
#include "state/MachineIdentity.h"
#include "state/StorageScrambler.h"

namespace tolvane::e2e {

StoredPlayerStates readStoredPlayerStates(const std::filesystem::path& folder) {
    StoredPlayerStates stored;
    // The player and the test run on the same machine, so they scramble with the same seed.
    const auto parameters = state::playerStateScramblerParameters(
        state::MachineIdentity::current().storageScramblerSeed);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".playerstate") {
            continue;
        }
        const std::string name = entry.path().stem().string();
        // The file is read in binary so that no byte of the scrambled content is changed before
        // unscrambling.
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        std::string text = bytes.str();
        // A file that would not open or broke off mid-read leaves the stream failed without
        // reaching its end.
        if (!in && !in.eof()) {
            stored.corrupt[name] = "cannot be read";
            continue;
        }
        // Unscrambling works in place over the string's bytes and must come before parsing, since
        // the stored bytes are not JSON until it has run.
        state::storageScrambler(
            std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(text.data()), text.size()),
            parameters);
        const auto value = base::coding::parseJson(text);
        if (!value) {
            stored.corrupt[name] = "no JSON: " + value.error().description();
            continue;
        }
        auto decoded = base::coding::decode<state::GScreenState>(*value);
        if (!decoded) {
            stored.corrupt[name] = "no screen state: " + decoded.error().description();
            continue;
        }
        // Files with the same stem in different subfolders share one key, so only the last one
        // visited is kept.
        stored.states[name] = std::move(decoded).value();
    }
    return stored;
}

}  // namespace tolvane::e2e
