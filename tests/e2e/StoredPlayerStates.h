#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "state/GScreenState.h"

namespace tolvane::e2e {

// What the player stored for the resume, read the way a later start reads it: every
// ".playerstate" file under `folder`, by output name (the file's stem).
struct StoredPlayerStates {
    std::map<std::string, state::GScreenState> states;
    // Files that could not be read, unscrambled, parsed or decoded, with why.
    std::map<std::string, std::string> corrupt;
};

StoredPlayerStates readStoredPlayerStates(const std::filesystem::path& folder);

}  // namespace tolvane::e2e
