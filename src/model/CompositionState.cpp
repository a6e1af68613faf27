#include "model/CompositionState.h"

namespace tolvane::model {

void CompositionState::coalesce(const CompositionState& newer) {
    replaceIfPresent(overlays, newer.overlays);
    replaceIfPresent(items, newer.items);
    model::coalesce(overlay, newer.overlay);
    model::coalesce(slide, newer.slide);
    model::coalesce(cueMark, newer.cueMark);
    replaceIfPresent(mediaBase, newer.mediaBase);
}

void CompositionState::normalize() {
    if (!overlays) {
        overlays.emplace();
    }
    if (!items) {
        items.emplace();
    }
    // Records leave the state only here: an entry whose id the lists no longer name goes.
    if (overlay) {
        std::erase_if(*overlay,
                      [this](const auto& entry) { return !overlays->contains(entry.first); });
    }
    if (slide) {
        // Only the plain slide item keeps a slide record, not a slide-and-cue item.
        std::erase_if(*slide, [this](const auto& entry) {
            return !items->contains(ItemID::forSlide(entry.first));
        });
    }
    if (cueMark) {
        std::erase_if(*cueMark, [this](const auto& entry) {
            return !items->contains(ItemID::forCue(entry.first));
        });
    }
}

}  // namespace tolvane::model
