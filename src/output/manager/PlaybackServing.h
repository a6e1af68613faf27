#pragma once

namespace tolvane::output {

// What an output needs of the process-wide playback server, which lives in a layer above.
// Main thread only.
class PlaybackServing {
  public:
    virtual ~PlaybackServing() = default;

    // An output finished loading or changed its current slide: subscribers hear of it soon.
    virtual void playbackStateDidChange() = 0;

    // The server of this process; none until one exists (and in tests that make none).
    static PlaybackServing* current() { return current_; }
    static void setCurrent(PlaybackServing* server) { current_ = server; }

  private:
    static inline PlaybackServing* current_ = nullptr;
};

}  // namespace tolvane::output
