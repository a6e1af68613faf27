#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>

#include "model/Composition.h"
#include "model/CompositionState.h"
#include "state/GScreenState.h"

namespace tolvane::output {

// What applying a show's record needs that leaves the live show alone, made on a worker
// thread so that a show of tens of thousands of slides does not hold the main thread: the
// part of the record that differs from the show's current one, and the slides new to the show,
// built from their entries as the composition would build them during the read, and the item
// table of the part's item list with those slides in their places.
struct PreparedShow {
    model::CompositionState part;
    model::Composition::PreparedSlides slides;
    std::optional<model::Composition::ItemTable> items;
};

// Whether a state carries a show of at least `slides` slides.
bool carriesShowOf(const state::GScreenState& state, std::size_t slides);

// Prepares the show of `state` against `current`, the show's record when the preparation
// began. Any thread; none once `cancelled` is seen.
std::optional<PreparedShow> prepareShow(const model::CompositionState& current,
                                        const state::GScreenState& state,
                                        const std::weak_ptr<model::Composition>& composition,
                                        const std::atomic<bool>& cancelled);

}  // namespace tolvane::output
