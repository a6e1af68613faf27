/*
 * Fills the cache and stored-state hooks with calls into the media container and the shared
 * playback persistence; every other hook stays empty.
 */
#include "app/startup/ShellHooks.h"

#include "media/container/MediaContainer.h"
#include "state/PlaybackPersistance.h"

namespace tolvane::app {

ShellHooks ShellHooks::standard() {
    ShellHooks hooks;
    hooks.cleanCaches = [](bool includingPersistent) {
        media::MediaContainer::cleanCaches(/*notify=*/false, includingPersistent);
    };
    hooks.removeAllPlayerStates = [] { state::PlaybackPersistance::shared().removeAll(); };
    hooks.saveState = [] { state::PlaybackPersistance::shared().saveBeforeQuit(); };
    return hooks;
}

}  // namespace tolvane::app
