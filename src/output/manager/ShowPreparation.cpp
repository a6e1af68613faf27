#include "output/manager/ShowPreparation.h"

#include "model/QuietMaking.h"
#include "output/manager/CompositionChange.h"
#include "state/CompositionFileData.h"

namespace tolvane::output {

bool carriesShowOf(const state::GScreenState& state, std::size_t slides) {
    if (state.compstate) {
        return state.compstate->slide && state.compstate->slide->size() >= slides;
    }
    if (!state.composition || !state.composition->tracks) {
        return false;
    }
    std::size_t count = 0;
    for (const auto& track : *state.composition->tracks) {
        count += track.slides.size();
    }
    return count >= slides;
}

std::optional<PreparedShow> prepareShow(const model::CompositionState& current,
                                        const state::GScreenState& state,
                                        const std::weak_ptr<model::Composition>& composition,
                                        const std::atomic<bool>& cancelled) {
    PreparedShow prepared;
    prepared.part = state.compstate
                        ? changedPart(current, *state.compstate)
                        : changedPart(current, state::compositionState(*state.composition));
    const auto& part = prepared.part;
    // Only a new item list makes slides, and only for identifiers the show has no record of:
    // their entry after the read is the one of the part.
    if (!part.items) {
        return prepared;
    }
    if (part.slide) {
        // Made here, the slides and their layers are announced only by the show that adopts
        // them, on the main thread.
        const model::QuietMaking quiet;
        for (const auto& [identifier, record] : *part.slide) {
            if (cancelled.load(std::memory_order_relaxed)) {
                return std::nullopt;
            }
            const auto item = model::ItemID::forSlide(identifier);
            if (!part.items->contains(item) ||
                (current.slide && current.slide->contains(identifier)) ||
                (current.items && current.items->contains(item))) {
                continue;
            }
            prepared.slides.emplace(
                identifier, model::Composition::makeSlide(composition, identifier, &record));
        }
    }
    if (cancelled.load(std::memory_order_relaxed)) {
        return std::nullopt;
    }
    prepared.items = model::Composition::prepareItems(*part.items, prepared.slides);
    return prepared;
}

}  // namespace tolvane::output
