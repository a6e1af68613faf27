/*
 * Computes, field by field, the narrowed difference between a held composition record and an
 * incoming one. Optional lists and values pass through when they are set and unequal. Keyed tables
 * keep only entries that are new or that change the held entry when coalesced into it. Slides are
 * narrowed one level further, to their changed fields and base entries. An empty result means
 * merging incoming would change nothing.
 */
#include "output/manager/CompositionChange.h"

#include <map>
#include <optional>
#include <string>

namespace tolvane::output {
namespace {

// Identical records skip the copy. Otherwise the answer is whether coalescing incoming into a copy
// of current alters it, which can be false even when the two records differ.
template <class Record>
bool mergeChanges(const Record& current, const Record& incoming) {
    if (incoming == current) {
        return false;
    }
    Record merged = current;
    merged.coalesce(incoming);
    return !(merged == current);
}

template <class Value>
void keepIfDifferent(std::optional<Value>& out, const std::optional<Value>& current,
                     const std::optional<Value>& incoming) {
    // An unset incoming value leaves `out` unset, so a value that incoming does not mention never
    // reaches the merge.
    if (incoming && incoming != current) {
        out = incoming;
    }
}

// The entries of `incoming` that are new or whose merge changes the held entry.
template <class Record>
std::optional<std::map<std::string, Record>> changedEntries(
    const std::optional<std::map<std::string, Record>>& current,
    const std::optional<std::map<std::string, Record>>& incoming) {
    if (!incoming) {
        return std::nullopt;
    }
    std::map<std::string, Record> changed;
    for (const auto& [id, record] : *incoming) {
        const Record* held = nullptr;
        if (current) {
            if (const auto it = current->find(id); it != current->end()) {
                held = &it->second;
            }
        }
        if (!held || mergeChanges(*held, record)) {
            changed.emplace(id, record);
        }
    }
    // When no entry survives, the result carries no table at all rather than an empty one.
    if (changed.empty()) {
        return std::nullopt;
    }
    return changed;
}

// A slide new to the show is taken as it comes, its record shared with the incoming state.
std::optional<model::SharedRecord<model::SlideState>> changedSlide(
    const model::SharedRecord<model::SlideState>* held,
    const model::SharedRecord<model::SlideState>& received) {
    if (!held) {
        return received;
    }
    // Equal shared records leave nothing to send for this slide.
    if (received == *held) {
        return std::nullopt;
    }
    const model::SlideState* current = &held->get();
    const model::SlideState& incoming = received.get();
    model::SlideState part;
    keepIfDifferent(part.name, current->name, incoming.name);
    keepIfDifferent(part.bases, current->bases, incoming.bases);
    keepIfDifferent(part.baseSelection, current->baseSelection, incoming.baseSelection);
    part.base = changedEntries(current->base, incoming.base);
    // A slide whose fields and base entries all match yields nothing, so it is left out of the
    // slides table.
    if (part == model::SlideState{}) {
        return std::nullopt;
    }
    return part;
}

}  // namespace

model::CompositionState changedPart(const model::CompositionState& current,
                                    const model::CompositionState& incoming) {
    model::CompositionState part;
    keepIfDifferent(part.overlays, current.overlays, incoming.overlays);
    keepIfDifferent(part.items, current.items, incoming.items);
    keepIfDifferent(part.mediaBase, current.mediaBase, incoming.mediaBase);
    part.overlay = changedEntries(current.overlay, incoming.overlay);
    part.cueMark = changedEntries(current.cueMark, incoming.cueMark);
    // Slides go through changedSlide rather than changedEntries, so a changed slide carries only
    // its differing fields instead of the whole slide record.
    if (incoming.slide) {
        std::map<std::string, model::SharedRecord<model::SlideState>> slides;
        for (const auto& [id, record] : *incoming.slide) {
            const model::SharedRecord<model::SlideState>* held = nullptr;
            if (current.slide) {
                if (const auto it = current.slide->find(id); it != current.slide->end()) {
                    held = &it->second;
                }
            }
            if (auto changed = changedSlide(held, record)) {
                slides.emplace(id, std::move(*changed));
            }
        }
        // As with the other tables, no changed slide leaves part.slide unset.
        if (!slides.empty()) {
            part.slide = std::move(slides);
        }
    }
    return part;
}

// Compares against a default-constructed record, so a changedPart result with nothing filled in
// counts as empty.
bool isEmpty(const model::CompositionState& record) {
    return record == model::CompositionState{};
}

}  // namespace tolvane::output
