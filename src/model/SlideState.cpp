/*
 * Merges a newer partial slide record field by field and trims the layer entries to the ids
 * `bases` lists.
 */
#include "model/SlideState.h"

#include <iterator>

namespace tolvane::model {

void SlideState::coalesce(const SlideState& newer) {
    replaceIfPresent(name, newer.name);
    replaceIfPresent(bases, newer.bases);
    model::coalesce(base, newer.base);
    replaceIfPresent(baseSelection, newer.baseSelection);
}

void SlideState::normalize() {
    if (!bases) {
        bases.emplace();
    }
    if (base) {
        // When `bases` was just emplaced empty, every entry is dropped.
        std::erase_if(*base, [this](const auto& entry) { return !bases->contains(entry.first); });
    }
}

}  // namespace tolvane::model
