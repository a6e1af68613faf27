#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "media/player/MediaInfo.h"
#include "media/player/MediaTypes.h"

namespace tolvane::media {

// Learns what a queued item holds (its length above all) without keeping it open. Threaded:
// the medium is opened and closed again on a thread of its own, so a slow disk or network never
// holds up the caller. Synchronous (tests): opened in the constructor.
class MediaProbe {
  public:
    enum class State { opening, ready, failed };

    MediaProbe(ItemSource source, OpenLimits limits, bool synchronous);
    ~MediaProbe();
    MediaProbe(const MediaProbe&) = delete;
    MediaProbe& operator=(const MediaProbe&) = delete;

    State state() const;
    std::optional<MediaInfo> info() const;
    std::string error() const;

  private:
    void run();

    const ItemSource source_;
    const OpenLimits limits_;
    std::shared_ptr<std::atomic<bool>> abort_ = std::make_shared<std::atomic<bool>>(false);
    mutable std::mutex m_;
    State state_ = State::opening;
    std::optional<MediaInfo> info_;
    std::string error_;
    std::thread thread_;
};

}  // namespace tolvane::media
