/*
 * Drives the player's unprompted sends from the main queue: a self-posting one-second tick either
 * announces to subscribers or advances a broadcast counter that broadcastsAtTick thins out. Each
 * restart raises timerGeneration_, so ticks posted under an older generation return without
 * acting, and any still queued when the timer is destroyed see alive_ expired and do nothing.
 * playbackStateDidChange posts at most one prompt tick until that tick runs.
 */
#include "remote/AnnouncementTimer.h"

#include "remote/GQuorlin.h"

namespace tolvane::remote {

// Counter 45 lies in the 30 to 119 band and 45 % 6 is 3, so nothing goes out; 48 would broadcast.
bool broadcastsAtTick(std::uint64_t tick) {
    if (tick == 0) {
        return false;
    }
    if (tick < 10) {
        return true;
    }
    if (tick < 30) {
        return tick % 3 == 0;
    }
    if (tick < 120) {
        return tick % 6 == 0;
    }
    if (tick < 600) {
        return tick % 9 == 0;
    }
    if (tick < 1200) {
        return tick % 30 == 0;
    }
    return tick % 60 == 0;
}

AnnouncementTimer::AnnouncementTimer(base::MainQueue& mainQueue) : mainQueue_(mainQueue) {
    restartTimer();
}

AnnouncementTimer::~AnnouncementTimer() = default;

void AnnouncementTimer::setNode(GQuorlin* node) {
    node_ = node;
    if (node_) {
        node_->announce(node_->announcementBroadcastRecipient());
        node_->sendMessage("scan", std::optional<state::GScanInfo>(state::GScanInfo{}),
                           node_->scanBroadcastRecipient());
    }
    restartTimer();
}

bool AnnouncementTimer::hasSubscribers() const {
    return node_ && node_->subscriberCount() > 0;
}

void AnnouncementTimer::refreshTick() {
    if (hasSubscribers()) {
        node_->announceToSubscribers();
        // Resetting means that once the subscribers are gone the broadcasts start again at the
        // dense every-tick rate.
        broadcastCounter_ = 0;
    } else {
        ++broadcastCounter_;
        if (node_ && broadcastsAtTick(broadcastCounter_)) {
            node_->announce(node_->announcementBroadcastRecipient());
        }
    }
    if (tickObserver_) {
        tickObserver_();
    }
}

void AnnouncementTimer::playbackStateDidChange() {
    if (!hasSubscribers() || clientRefreshPending_) {
        return;
    }
    clientRefreshPending_ = true;
    // Lambdas capture `this` raw, so the weak_ptr to alive_ is what keeps a post from running on a
    // destroyed timer.
    mainQueue_.post([this, alive = std::weak_ptr<int>(alive_)] {
        if (alive.expired()) {
            return;
        }
        refreshTick();
        clientRefreshPending_ = false;
    });
    restartTimer();
}

void AnnouncementTimer::restartTimer() {
    scheduleTick(++timerGeneration_);
}

void AnnouncementTimer::scheduleTick(std::uint64_t generation) {
    mainQueue_.postAfter(kPeriod, [this, generation, alive = std::weak_ptr<int>(alive_)] {
        if (alive.expired() || generation != timerGeneration_) {
            return;
        }
        // The next tick is posted before this one's work, under the same generation, so a restart
        // meanwhile turns it into a no-op.
        scheduleTick(generation);
        refreshTick();
    });
}

}  // namespace tolvane::remote
