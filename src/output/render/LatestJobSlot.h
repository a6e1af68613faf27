#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

#include "output/render/SceneDrawJob.h"

namespace tolvane::output {

// Hand-over of pictures to a render thread where only the newest counts: a job not yet taken
// is replaced by the next one, so a slow render thread never makes the main thread wait, and
// never shows a picture older than one it has already been given.
class LatestJobSlot {
  public:
    // Replaces any job not taken yet, and says whether it did. Holds the lock only to swap the
    // job in; the replaced recipe is released after the lock is let go.
    bool put(SceneDrawJob job);

    // Waits for a job; nothing once the slot is closed.
    std::optional<SceneDrawJob> take();

    // Wakes the taker for good; later puts are dropped.
    void close();

    // Jobs replaced before the render thread took them.
    std::uint64_t replacedCount() const;

  private:
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::optional<SceneDrawJob> job_;
    bool closed_ = false;
    std::uint64_t replaced_ = 0;
};

}  // namespace tolvane::output
