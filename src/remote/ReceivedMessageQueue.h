#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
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

// Whose room a message takes while it waits for the main thread: the HTTP bodies', the served
// controllers', the scans of everybody else, or the rest of everybody else's. What fills one
// takes nothing of the others.
enum class QueueShare { bodies, served, scans, others };

// Decoded control messages waiting for the main thread, in arrival order. Whenever it holds
// messages exactly one main-queue turn is pending to take them all: the first message of a
// batch schedules that turn, in the same locked step as its append. Each share holds at most its
// capacity, and in the scans' and the others' shares one sender address at most its part of it;
// beyond that messages are dropped, with at most one log line a second. A message already
// answered off the main thread (its claim taken) makes way for a new one of its share when
// that is full: all that is left of it is its sender's turn in the batch.
class ReceivedMessageQueue {
  public:
    struct Entry {
        wire::Message message;
        state::Recipient sender;
        MessageOrigin origin = MessageOrigin::datagram;
        // Set when the message may be answered off the main thread if its turn comes late.
        std::shared_ptr<AnswerClaim> claim;
        QueueShare share = QueueShare::others;
    };
    struct Capacity {
        std::size_t whole;
        std::size_t perSender;  // of one address
    };
    using Capacities = std::array<Capacity, 4>;  // by QueueShare

    // `scheduleTurn` is called, under the queue's lock, when a message arrives in an empty
    // queue; it must only post and return. `logClock` paces the drop log lines and may be read
    // from any thread.
    ReceivedMessageQueue(Capacities capacities, std::function<void()> scheduleTurn,
                         const base::Clock& logClock);
    // One share of `capacity`, as every share is.
    ReceivedMessageQueue(std::size_t capacity, std::function<void()> scheduleTurn,
                         const base::Clock& logClock);

    // False when the message was dropped because its share is full.
    bool enqueue(wire::Message message, const state::Recipient& sender,
                 MessageOrigin origin = MessageOrigin::datagram,
                 std::shared_ptr<AnswerClaim> claim = nullptr,
                 QueueShare share = QueueShare::others);

    // Lets a receiver skip decoding while the message's share is full: true when there is room
    // now; otherwise the message that would have been queued is counted as dropped.
    bool admitOrDrop(QueueShare share = QueueShare::others, const state::Recipient* sender = nullptr);

    // Everything queued, in arrival order; the queue is empty afterwards.
    std::vector<Entry> takeAll();

    std::size_t size() const;
    std::size_t size(QueueShare share) const;
    const Capacities& capacities() const { return capacities_; }
    std::uint64_t droppedCount() const;

  private:
    using Address = std::array<std::uint8_t, 4>;
    bool hasRoomLocked(QueueShare share, const state::Recipient* sender) const;
    // Whether an entry of `share` (of `sender`, when given) answered off the main thread could
    // make way; removes the oldest such entry into `removed` when given.
    bool answeredMakesWayLocked(QueueShare share, const state::Recipient* sender,
                                std::optional<Entry>* removed);
    void noteDroppedLocked();

    const Capacities capacities_;
    const std::function<void()> scheduleTurn_;
    LogThrottle dropLog_;
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    std::array<std::size_t, 4> counts_{};
    std::map<std::pair<QueueShare, Address>, std::size_t> senderCounts_;
    std::uint64_t dropped_ = 0;
};

}  // namespace tolvane::remote
