#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "base/MainQueue.h"

namespace tolvane::remote {

class GQuorlin;

// Whether the discovery broadcast goes out at the n-th tick (counted from 1) without
// subscribers: every tick at first, then ever more rarely, down to once a minute after
// twenty minutes.
bool broadcastsAtTick(std::uint64_t tick);

// What the player sends without being asked: once a second an announcement to every live
// subscriber, or, while nobody subscribes, the discovery broadcast on the thinning schedule;
// and a prompt refresh of the subscribers when an output changed. Main thread only.
class AnnouncementTimer {
  public:
    static constexpr double kPeriod = 1.0;

    explicit AnnouncementTimer(base::MainQueue& mainQueue);
    ~AnnouncementTimer();
    AnnouncementTimer(const AnnouncementTimer&) = delete;
    AnnouncementTimer& operator=(const AnnouncementTimer&) = delete;

    // Follows a new node (or none; not owned, the caller detaches it before letting it go). A
    // node is introduced at once: its announcement to the broadcast address, then a scan to the
    // other nodes' port. Either way the one-second timer starts afresh.
    void setNode(GQuorlin* node);

    // One tick: the announcement to the subscribers (which restarts the broadcast count), or
    // the next count of the broadcast schedule.
    void refreshTick();

    // An output finished loading or changed slide: with subscribers, one prompt tick on the
    // next main-queue turn (however many changes come before it), and the periodic tick a full
    // second after it.
    void playbackStateDidChange();

    // Runs after every tick, periodic or prompt.
    void setTickObserver(std::function<void()> observer) { tickObserver_ = std::move(observer); }

    std::uint64_t broadcastCounter() const { return broadcastCounter_; }
    bool isClientRefreshPending() const { return clientRefreshPending_; }

  private:
    void restartTimer();
    void scheduleTick(std::uint64_t generation);
    bool hasSubscribers() const;

    base::MainQueue& mainQueue_;
    GQuorlin* node_ = nullptr;
    std::uint64_t broadcastCounter_ = 0;
    bool clientRefreshPending_ = false;
    std::function<void()> tickObserver_;
    std::uint64_t timerGeneration_ = 0;  // a tick of an older generation was cancelled
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace tolvane::remote
