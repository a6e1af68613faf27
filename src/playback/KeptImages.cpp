/*
 * Carries over the kept pictures of one compositing stack from one rebuild to the next. Pictures
 * are matched by recipe node identity against the previous rebuild's entries. A newly asked
 * picture gets a fresh age and, if it is visible and worth keeping, a byte cost and a kept copy.
 * resolve refuses the oldest kept pictures until the total fits the budget, then remembers the
 * asked list as the new entries. worthKeeping uses onlyMovesPictures to tell whether a recipe does
 * more than move a single picture.
 */
#include "playback/KeptImages.h"

#include <algorithm>

namespace tolvane::playback {
namespace {

// Counts the pictures read by `n` (a picture read twice counts twice), stopping at `enough`;
// false as soon as a step other than a move, a cut or a blend turns up.
bool onlyMovesPictures(const image::Node& n, int& pictures, int enough) {
    using image::NodeKind;
    switch (n.kind) {
        case NodeKind::pixels:
        case NodeKind::video:
        case NodeKind::keep:
            // With enough = 2, the first picture gives 1 < 2 and continues, while the second gives
            // false, so any recipe reading two pictures counts as worth keeping.
            return ++pictures < enough;
        case NodeKind::constant:
            return true;
        case NodeKind::crop:
        case NodeKind::affine:
        case NodeKind::perspective:
        case NodeKind::clampToExtent:
        case NodeKind::blend:
            for (const auto& in : n.inputs) {
                if (!onlyMovesPictures(*in, pictures, enough)) {
                    return false;
                }
            }
            return true;
        default:
            return false;
    }
}

}  // namespace

bool worthKeeping(const image::Image& image) {
    if (image.isEmpty() || image.node()->kind == image::NodeKind::keep) {
        return false;
    }
    int pictures = 0;
    return !onlyMovesPictures(*image.node(), pictures, 2);
}

void KeptImages::begin() {
    asked_.clear();
}

std::size_t KeptImages::ask(const image::Image& image, const image::Rect& visible) {
    // Identity is the same node object, not equal content: a rebuilt but identical recipe counts
    // as new.
    const auto same = [&](const Entry& e) { return e.input.node() == image.node(); };
    // A picture asked for twice in one rebuild gets its first index, so its cost is counted once.
    if (auto it = std::find_if(asked_.begin(), asked_.end(), same); it != asked_.end()) {
        return static_cast<std::size_t>(it - asked_.begin());
    }
    Entry entry;
    if (auto it = std::find_if(entries_.begin(), entries_.end(), same); it != entries_.end()) {
        // Copying the earlier entry carries over its age, its kept picture and its refused flag.
        entry = *it;
    } else {
        entry.input = image;
        entry.since = ++clock_;
        const image::Rect area = image.extent().intersection(visible);
        if (worthKeeping(image) && !area.isEmpty()) {
            // The cost is the visible area times 8 bytes: a 1920x1080 area costs 16,588,800 bytes.
            // The width and height are truncated by the cast.
            entry.bytes = static_cast<std::size_t>(area.width) *
                          static_cast<std::size_t>(area.height) * kBytesPerPixel;
            entry.kept = image.kept();
        }
    }
    asked_.push_back(std::move(entry));
    return asked_.size() - 1;
}

void KeptImages::resolve() {
    std::size_t total = 0;
    for (const Entry& e : asked_) {
        total += e.refused ? 0 : e.bytes;
    }
    // Each pass refuses the oldest entry that still costs bytes. The loop stops once the total
    // fits or nothing is left to refuse.
    while (total > budget_) {
        Entry* oldest = nullptr;
        for (Entry& e : asked_) {
            if (!e.refused && e.bytes > 0 && (!oldest || e.since < oldest->since)) {
                oldest = &e;
            }
        }
        if (!oldest) {
            break;
        }
        total -= oldest->bytes;
        oldest->refused = true;
        oldest->kept = image::Image();
    }
    // Replacing the entries drops every picture not asked for in this rebuild. Refused flags carry
    // into the next rebuild.
    entries_ = asked_;
}

image::Image KeptImages::picture(std::size_t index) const {
    // at() throws std::out_of_range for an index not returned by ask() in this rebuild.
    const Entry& e = asked_.at(index);
    return e.kept.isEmpty() ? e.input : e.kept;
}

std::size_t KeptImages::count() const {
    return static_cast<std::size_t>(std::count_if(
        entries_.begin(), entries_.end(), [](const Entry& e) { return !e.kept.isEmpty(); }));
}

std::size_t KeptImages::bytes() const {
    std::size_t sum = 0;
    for (const Entry& e : entries_) {
        sum += e.kept.isEmpty() ? 0 : e.bytes;
    }
    return sum;
}

}  // namespace tolvane::playback
