#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "base/Ordered.h"
#include "model/Coalesce.h"
#include "model/CueMarkState.h"
#include "model/LayerState.h"
#include "model/SharedRecord.h"
#include "model/SlideState.h"

namespace tolvane::model {

// The address of one item of a composition: a slide (when `slide` is present, whatever `cue`
// holds), a cue mark (only `cue` present), or nothing (neither).
struct ItemID {
    std::optional<std::string> slide;
    std::optional<std::string> cue;

    static ItemID forSlide(std::string id) { return {std::move(id), std::nullopt}; }
    static ItemID forCue(std::string id) { return {std::nullopt, std::move(id)}; }

    bool operator==(const ItemID&) const = default;
};

}  // namespace tolvane::model

template <>
struct std::hash<tolvane::model::ItemID> {
    std::size_t operator()(const tolvane::model::ItemID& id) const noexcept {
        std::size_t seed = 0;
        auto mix = [&seed](std::size_t h) {
            seed ^= h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
        };
        for (const auto* field : {&id.slide, &id.cue}) {
            mix(field->has_value() ? 1 : 0);
            if (*field) {
                mix(std::hash<std::string>{}(**field));
            }
        }
        return seed;
    }
};

namespace tolvane::model {

// The partial record of a composition.
struct CompositionState {
    // Slide id -> its record, shared with every copy of the composition's record.
    using SlideTable = std::map<std::string, SharedRecord<SlideState>>;

    std::optional<base::OrderedSet<std::string>> overlays;  // overlay layer ids, in order
    std::optional<base::OrderedSet<ItemID>> items;          // slides and cue marks, show order
    std::optional<std::map<std::string, LayerState>> overlay;
    std::optional<SlideTable> slide;
    std::optional<std::map<std::string, CueMarkState>> cueMark;
    std::optional<std::string> mediaBase;

    // Lists are replaced whole; the tables merge entry by entry by their records' rules.
    void coalesce(const CompositionState& newer);
    // Makes both lists present and drops the table entries they do not list.
    void normalize();

    bool operator==(const CompositionState&) const = default;
};

}  // namespace tolvane::model
