#pragma once

#include <optional>
#include <string>

#include "model/Coalesce.h"

namespace tolvane::model {

// The partial record of a cue mark.
struct CueMarkState {
    std::optional<std::string> name;

    void coalesce(const CueMarkState& newer) { replaceIfPresent(name, newer.name); }
    void normalize() {}

    bool operator==(const CueMarkState&) const = default;
};

}  // namespace tolvane::model
