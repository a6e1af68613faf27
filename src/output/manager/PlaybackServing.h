#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "output/overlay/ControllerNotice.h"
#include "state/GScreenState.h"

namespace tolvane::output {

class PlaybackOutput;

// What an output needs of the process-wide playback server, which lives in a layer above.
// Main thread only.
class PlaybackServing {
  public:
    virtual ~PlaybackServing() = default;

    // An output finished loading or changed its current slide: subscribers hear of it soon.
    virtual void playbackStateDidChange() = 0;

    // The smallest output number, from 0 up, that no registered output holds.
    virtual int lowestFreeTag() const = 0;
    // Enters an output under its local name (replacing one of that name) or removes it.
    virtual void registerPlaybackManager(std::shared_ptr<PlaybackOutput> output) = 0;
    virtual void removePlaybackManager(const std::string& localName) = 0;
    // A state for the output of that name; `fromRemote` false for a stored state resumed.
    virtual void receiveState(const state::GScreenState& state, const std::string& localName,
                              bool fromRemote) = 0;
    // The control-protocol node is running.
    virtual bool hasNode() const = 0;
    // A controller is subscribed.
    virtual bool hasSubscribers() const = 0;
    // The controller that last drove each output, by the output's local name.
    virtual ControllerLinks controllerLinks() const = 0;

    // The server of this process; none until one exists (and in tests that make none).
    static PlaybackServing* current() { return current_; }
    static void setCurrent(PlaybackServing* server) { current_ = server; }

  private:
    static inline PlaybackServing* current_ = nullptr;
};

// Posted by the server when a controller link or the number of subscribers changes.
inline constexpr std::string_view kLockedStateDidChange = "lockedStateDidChange";
// Posted by the server (object: the server) once its control-protocol node has started or
// stopped, so what depends on hasNode() is read after the change, not before it.
inline constexpr std::string_view kRemoteControlNodeDidChange = "remoteControlNodeDidChange";

}  // namespace tolvane::output
