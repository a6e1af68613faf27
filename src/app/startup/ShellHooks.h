#pragma once

#include <functional>

namespace tolvane::app {

// What start-up and shutdown ask of the rest of the program. Each step may be left empty;
// it is then skipped. All of them run on the main thread.
struct ShellHooks {
    // Removes the media cache folders without notifications; the persistent one only when asked.
    std::function<void(bool includingPersistent)> cleanCaches;
    // Forgets every stored player state, waiting until the files are gone.
    std::function<void()> removeAllPlayerStates;
    // Gives every output a fresh show.
    std::function<void()> resetPlayback;
    // A second launch asked this copy to come forward.
    std::function<void()> reopen;
    // This launch is the second copy: tell the person who started it, before it hands its
    // reopen request over and ends.
    std::function<void()> alertSecondCopy;
    // Launching has finished: open the player windows.
    std::function<void()> showPlayerWindows;
    // Shortly after launch: start hiding the pointer over the players.
    std::function<void()> startCursorAutoHide;
    // Termination, in this order, before the display is allowed to sleep again.
    std::function<void()> hideApplication;
    std::function<void()> saveState;
    std::function<void()> restoreDisplayModes;

    // The steps this program's lower layers provide (caches, stored states); the window and
    // server steps stay empty for the caller to fill in.
    static ShellHooks standard();
};

}  // namespace tolvane::app
