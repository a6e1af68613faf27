#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "base/Clock.h"
#include "remote/LogThrottle.h"
#include "remote/datagram/LateAnswers.h"
#include "state/Recipient.h"
#include "wire/Message.h"

namespace tolvane::remote {

// How a message reached the node. Over HTTP its sender's address was proven by the connection;
// a datagram's source address may be forged.
enum class MessageOrigin { datagram, http };

// Decoded control messages waiting for the main thread, in arrival order. Whenever it holds
// messages exactly one main-queue turn is pending to take them all: the first message of a
// batch schedules that turn, in the same locked step as its append. It holds at most
// `capacity` messages; beyond that messages are dropped, with at most one log line a second.
class ReceivedMessageQueue {
  public:
    struct Entry {
        wire::Message message;
        state::Recipient sender;
        MessageOrigin origin = MessageOrigin::datagram;
        // Set when the message may be answered off the main thread if its turn comes late.
        std::shared_ptr<AnswerClaim> claim;
    };

    // `scheduleTurn` is called, under the queue's lock, when a message arrives in an empty
    // queue; it must only post and return. `logClock` paces the drop log lines and may be read
    // from any thread.
    ReceivedMessageQueue(std::size_t capacity, std::function<void()> scheduleTurn,
                         const base::Clock& logClock);

    // False when the message was dropped because the queue is full.
    bool enqueue(wire::Message message, const state::Recipient& sender,
                 MessageOrigin origin = MessageOrigin::datagram,
                 std::shared_ptr<AnswerClaim> claim = nullptr);

    // Lets a receiver skip decoding while the queue is full: true when there is room now;
    // otherwise the message that would have been queued is counted as dropped.
    bool admitOrDrop();

    // Everything queued, in arrival order; the queue is empty afterwards.
    std::vector<Entry> takeAll();

    std::size_t size() const;
    std::size_t capacity() const { return capacity_; }
    std::uint64_t droppedCount() const;

  private:
    void noteDroppedLocked();

    const std::size_t capacity_;
    const std::function<void()> scheduleTurn_;
    LogThrottle dropLog_;
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    std::uint64_t dropped_ = 0;
};

}  // namespace tolvane::remote
