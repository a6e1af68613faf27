#include "remote/ReceivedMessageQueue.h"

#include "base/Log.h"

namespace tolvane::remote {

ReceivedMessageQueue::ReceivedMessageQueue(std::size_t capacity, std::function<void()> scheduleTurn,
                                           const base::Clock& logClock)
    : capacity_(capacity), scheduleTurn_(std::move(scheduleTurn)), dropLog_(logClock) {}

bool ReceivedMessageQueue::enqueue(wire::Message message, const state::Recipient& sender,
                                   MessageOrigin origin, std::shared_ptr<AnswerClaim> claim) {
    std::lock_guard lock(mutex_);
    if (entries_.size() >= capacity_) {
        noteDroppedLocked();
        return false;
    }
    if (entries_.empty()) {
        scheduleTurn_();
    }
    entries_.push_back(Entry{std::move(message), sender, origin, std::move(claim)});
    return true;
}

bool ReceivedMessageQueue::admitOrDrop() {
    std::lock_guard lock(mutex_);
    if (entries_.size() < capacity_) {
        return true;
    }
    noteDroppedLocked();
    return false;
}

std::vector<ReceivedMessageQueue::Entry> ReceivedMessageQueue::takeAll() {
    std::lock_guard lock(mutex_);
    std::vector<Entry> taken;
    taken.swap(entries_);
    return taken;
}

std::size_t ReceivedMessageQueue::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

std::uint64_t ReceivedMessageQueue::droppedCount() const {
    std::lock_guard lock(mutex_);
    return dropped_;
}

void ReceivedMessageQueue::noteDroppedLocked() {
    ++dropped_;
    if (auto count = dropLog_.note()) {
        base::logError(base::Topic::gquorlinReceive, "Receive queue full, dropped", *count,
                       *count == 1 ? "message" : "messages");
    }
}

}  // namespace tolvane::remote
