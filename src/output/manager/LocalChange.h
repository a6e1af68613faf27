#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "output/manager/HandSettings.h"

namespace tolvane::model {
class Composition;
}

namespace tolvane::output {

class PlaybackManager;

// A change made on the player (a setting from a menu or a panel, a file played by hand, a click
// to the next slide), told as what it changes rather than as code: while it waits behind a show
// being prepared the panel reads back what it will make of the hand settings, and that is
// derived from the same fields as what it does when its turn comes. Empty fields change
// nothing.
struct LocalChange {
    std::optional<bool> mute;
    std::optional<model::ImageOrientation> orientation;
    std::optional<model::FillMode> fillMode;
    // Played in place of the output's show, from its start.
    std::shared_ptr<model::Composition> show;
    // On from the slide shown when the change takes its turn; after the last, the first.
    bool toNextSlide = false;
    // Given to the layer live when the change takes its turn.
    std::optional<bool> layerLoops;
    std::optional<bool> layerProximityBlackout;
    // Asked when its turn comes: false withdraws the change, as its maker no longer shows this
    // output. None: it stands.
    std::function<bool(const PlaybackManager&)> stillMeant;
    // Told once the change is made.
    std::function<void()> made;
};

// What the change makes of the hand settings.
HandSettingsEdit handSettingsEdit(const LocalChange& change);

// Makes the change on the output, in the order the read-back assumes: the look and the sound,
// then the show or slide that comes, then the values of the layer live after it.
void makeLocalChange(PlaybackManager& manager, const LocalChange& change);

}  // namespace tolvane::output
