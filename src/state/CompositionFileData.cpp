/*
 * Codes a show's payload as a keyed record and flattens its tracks into one composition state of
 * slide items and slide records.
 */
#include "state/CompositionFileData.h"

namespace tolvane::state {

namespace {
// The field list is written once, and encodeKeyed and decodeKeyed both walk it, so the keys match
// in both directions.
constexpr auto compositionFileFields = [](auto& c, auto& r) {
    c("formatVersion", r.formatVersion);
    c("composition", r.composition);
    c("tracks", r.tracks);
};
}  // namespace

base::coding::Value encodeValue(const CompositionFileData& data) {
    return base::coding::encodeKeyed(data, compositionFileFields);
}

bool decodeValue(const base::coding::Value& value, CompositionFileData& data,
                 base::coding::Decoder& d) {
    return base::coding::decodeKeyed(value, data, d, compositionFileFields);
}

model::CompositionState compositionState(const CompositionFileData& fileData) {
    model::CompositionState state;
    // The item set is created even with no tracks, so an empty payload gives an empty set rather
    // than none.
    state.items.emplace();
    if (!fileData.tracks) {
        return state;
    }
    for (const auto& track : *fileData.tracks) {
        for (const auto& slideData : track.slides) {
            state.items->insert(model::ItemID::forSlide(slideData.identifier));
            model::SlideState slide = model::makeSlideState(slideData);
            if (!state.slide) {
                state.slide.emplace();
            }
            auto it = state.slide->find(slideData.identifier);
            if (it == state.slide->end()) {
                state.slide->emplace(slideData.identifier, std::move(slide));
            } else {
                // A repeated identifier keeps its first record and merges the later one into it.
                it->second.coalesce(slide);
            }
        }
    }
    return state;
}

}  // namespace tolvane::state
