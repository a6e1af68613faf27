#pragma once

#include <map>
#include <optional>
#include <string>

#include "base/Ordered.h"
#include "model/Coalesce.h"
#include "model/LayerState.h"
#include "model/SharedRecord.h"

namespace tolvane::model {

// A value per player identifier; the entry under the absent key is the default for every
// player without an entry of its own. Codes as its table alone, as an array of alternating
// keys and values (a null key is the default entry).
template <class T>
struct SlideMultiVal {
    std::map<std::optional<std::string>, T> values;

    static SlideMultiVal defaultValue() { return {}; }

    // The entry stored under exactly this key (no fallback to the default entry).
    const T* entry(const std::optional<std::string>& key) const {
        auto it = values.find(key);
        return it == values.end() ? nullptr : &it->second;
    }

    bool operator==(const SlideMultiVal&) const = default;
};

// The partial record of a slide.
struct SlideState {
    // Base layer id -> its record, shared with every copy of the slide's record.
    using BaseTable = std::map<std::string, SharedRecord<LayerState>>;

    std::optional<std::string> name;
    std::optional<base::OrderedSet<std::string>> bases;  // base layer ids, display order
    std::optional<BaseTable> base;
    std::optional<SlideMultiVal<std::optional<std::string>>> baseSelection;  // player -> base id

    // `name`, `bases` and `baseSelection` are replaced whole; `base` merges layer by layer.
    void coalesce(const SlideState& newer);
    // Makes `bases` present and drops every `base` entry it does not list.
    void normalize();

    bool operator==(const SlideState&) const = default;
};

}  // namespace tolvane::model
