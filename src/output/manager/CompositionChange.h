#pragma once

#include "model/CompositionState.h"

namespace tolvane::output {

// The part of `incoming` that merging it into `current` would change: lists and values that
// differ, and the table entries whose merge alters the held entry (slides narrowed to their
// changed fields and layers). Merging the result gives the same record as merging all of
// `incoming`, but a show sent again with one layer changed touches only that layer.
model::CompositionState changedPart(const model::CompositionState& current,
                                    const model::CompositionState& incoming);

// True when the record holds nothing to merge.
bool isEmpty(const model::CompositionState& record);

}  // namespace tolvane::output
