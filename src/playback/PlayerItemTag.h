#pragma once

#include <optional>

#include "media/player/PlayerItem.h"
#include "model/MediaKey.h"

namespace tolvane::playback {

// What a layer's player item carries besides its medium: the key of the layer it was made for
// (the slide queue reads it back to find the slide an item belongs to), and the duration its
// asset reported, which stands in for the item's own until the player has opened it.
struct PlayerItemTag {
    std::optional<model::MediaKey> key;
    double assetDuration = media::kUnknownDuration;
};

inline const PlayerItemTag* tagOf(const media::PlayerItem& item) {
    return std::any_cast<PlayerItemTag>(&item.tag);
}

// Seconds the item plays: its own duration once opened, else its asset's; NaN when neither is
// known, +infinity for a live stream.
inline double knownDuration(const media::PlayerItem& item) {
    if (!std::isnan(item.duration())) {
        return item.duration();
    }
    const PlayerItemTag* tag = tagOf(item);
    return tag ? tag->assetDuration : media::kUnknownDuration;
}

}  // namespace tolvane::playback
