/*
 * Keeps the waiting entries under one mutex, together with a count per share and a count per
 * (share, sender address) pair. Every append and removal updates all three, so room checks need no
 * scan. enqueue and admitOrDrop both ask hasRoomLocked first and, when the share is full,
 * answeredMakesWayLocked; enqueue really removes the answered entry, while admitOrDrop only asks.
 * takeAll hands the whole batch to the main thread and zeroes every count. Each drop goes through
 * noteDroppedLocked, which counts it and logs at dropLog_'s pace.
 */
#include "remote/ReceivedMessageQueue.h"

#include <algorithm>

#include "base/Log.h"

namespace tolvane::remote {

namespace {
// The enum's position in declaration order, 0 to 3, indexes capacities_ and counts_.
std::size_t index(QueueShare share) {
    return static_cast<std::size_t>(share);
}
}  // namespace

ReceivedMessageQueue::ReceivedMessageQueue(Capacities capacities,
                                           std::function<void()> scheduleTurn,
                                           const base::Clock& logClock)
    : capacities_(capacities), scheduleTurn_(std::move(scheduleTurn)), dropLog_(logClock) {}

// For example, 100 gives every share whole 100 and perSender 100, so one sender can fill a share
// by itself.
ReceivedMessageQueue::ReceivedMessageQueue(std::size_t capacity, std::function<void()> scheduleTurn,
                                           const base::Clock& logClock)
    : ReceivedMessageQueue(Capacities{Capacity{capacity, capacity}, Capacity{capacity, capacity},
                                      Capacity{capacity, capacity}, Capacity{capacity, capacity}},
                           std::move(scheduleTurn), logClock) {}

// The whole share is checked first. A null sender is checked against it alone, and an address
// never counted has nothing queued. For example, with perSender 10 a sender with 10 entries has no
// room.
bool ReceivedMessageQueue::hasRoomLocked(QueueShare share, const state::Recipient* sender) const {
    const Capacity& capacity = capacities_[index(share)];
    if (counts_[index(share)] >= capacity.whole) {
        return false;
    }
    if (sender == nullptr) {
        return true;
    }
    const auto found = senderCounts_.find({share, sender->address()});
    return found == senderCounts_.end() || found->second < capacity.perSender;
}

bool ReceivedMessageQueue::answeredMakesWayLocked(QueueShare share,
                                                  const state::Recipient* sender,
                                                  std::optional<Entry>* removed) {
    // A sender at its part makes way with its own; otherwise any of the share will do.
    const auto count = sender != nullptr ? senderCounts_.find({share, sender->address()})
                                         : senderCounts_.end();
    // Only when the sender is at its own part must the entry removed be its own, since removing
    // another sender's entry would leave its part full.
    const bool senderFull = count != senderCounts_.end() &&
                            count->second >= capacities_[index(share)].perSender;
    // Searched from the front, so the oldest matching entry is the one chosen.
    const auto answered = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& entry) {
        return entry.share == share && entry.claim && entry.claim->isTaken() &&
               (!senderFull || entry.sender.address() == sender->address());
    });
    if (answered == entries_.end()) {
        return false;
    }
    // Without `removed` this only answers the question and changes nothing.
    if (removed != nullptr) {
        --counts_[index(share)];
        // A sender's count may drop to zero and stay in the map; hasRoomLocked treats zero like a
        // missing entry.
        --senderCounts_[{share, answered->sender.address()}];
        removed->emplace(std::move(*answered));
        entries_.erase(answered);
    }
    return true;
}

bool ReceivedMessageQueue::enqueue(wire::Message message, const state::Recipient& sender,
                                   MessageOrigin origin, std::shared_ptr<AnswerClaim> claim,
                                   QueueShare share) {
    // Dropped once the lock is let go: what it holds goes back to whoever lent it.
    std::optional<Entry> madeWay;
    std::lock_guard lock(mutex_);
    if (!hasRoomLocked(share, &sender) &&
        !(answeredMakesWayLocked(share, &sender, &madeWay) && hasRoomLocked(share, &sender))) {
        noteDroppedLocked();
        return false;
    }
    // takeAll leaves the queue empty, so the first enqueue after it schedules the next turn.
    if (entries_.empty()) {
        scheduleTurn_();
    }
    entries_.push_back(Entry{std::move(message), sender, origin, std::move(claim), share});
    ++counts_[index(share)];
    ++senderCounts_[{share, sender.address()}];
    return true;
}

// Reserves nothing: the later enqueue checks for room again and may still drop.
bool ReceivedMessageQueue::admitOrDrop(QueueShare share, const state::Recipient* sender) {
    std::lock_guard lock(mutex_);
    if (hasRoomLocked(share, sender) || answeredMakesWayLocked(share, sender, nullptr)) {
        return true;
    }
    noteDroppedLocked();
    return false;
}

std::vector<ReceivedMessageQueue::Entry> ReceivedMessageQueue::takeAll() {
    std::lock_guard lock(mutex_);
    std::vector<Entry> taken;
    // The swap leaves entries_ empty, and the counts are zeroed to match.
    taken.swap(entries_);
    counts_ = {};
    senderCounts_.clear();
    return taken;
}

std::size_t ReceivedMessageQueue::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

std::size_t ReceivedMessageQueue::size(QueueShare share) const {
    std::lock_guard lock(mutex_);
    return counts_[index(share)];
}

std::uint64_t ReceivedMessageQueue::droppedCount() const {
    std::lock_guard lock(mutex_);
    return dropped_;
}

void ReceivedMessageQueue::noteDroppedLocked() {
    ++dropped_;
    // note yields a count only when a log line is due. For example, a count of 1 logs "dropped 1
    // message".
    if (auto count = dropLog_.note()) {
        base::logError(base::Topic::gquorlinReceive, "Receive queue full, dropped", *count,
                       *count == 1 ? "message" : "messages");
    }
}

}  // namespace tolvane::remote
