#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "state/Recipient.h"
#include "wire/Bytes.h"

namespace tolvane::remote {

// Received datagrams waiting to be decoded, queued per sender address (all its ports together)
// and decoded on a few worker threads that take the senders in turn, one datagram each. So a
// sender whose datagrams are slow to decode holds at most one worker and its own queue: the
// datagrams of everybody else keep moving. One sender's datagrams are decoded one at a time,
// in the order they came. Bounded: a sender may have `perSender` datagrams or `perSenderBytes`
// waiting, and all senders together `totalBytes`; beyond that a datagram is dropped.
// Payloads that came another way (an HTTP body) take their turn in the same queues, under the
// same bounds, with work of their own.
class SenderDecodeQueue {
  public:
    struct Limits {
        std::size_t workers = 2;
        // A controller's burst while the main thread is busy fits (the receive queue's size);
        // what waits of one sender stays a fraction of the whole.
        std::size_t perSender = 1024;
        std::size_t perSenderBytes = 4u << 20;
        std::size_t totalBytes = 16u << 20;
    };
    // Runs on a worker thread.
    using Decode = std::function<void(wire::ByteView datagram, const state::Recipient& sender)>;
    // A payload's own work, which holds the payload.
    struct Job {
        std::function<void()> run;      // on a worker thread, in the sender's turn
        std::function<void()> dropped;  // instead of run, when the queue stops before the turn
    };

    // Starts the workers. None when a thread cannot be started.
    static std::unique_ptr<SenderDecodeQueue> start(Limits limits, Decode decode);

    // Stops and joins the workers; what still waits is dropped.
    ~SenderDecodeQueue();
    SenderDecodeQueue(const SenderDecodeQueue&) = delete;
    SenderDecodeQueue& operator=(const SenderDecodeQueue&) = delete;

    // Queues a copy of the datagram; false when it was dropped for want of room. Any thread.
    bool push(wire::ByteView datagram, const state::Recipient& sender);
    // Queues a job for a payload of `bytes`; false (the job is dropped unrun) when there is no
    // room. A payload larger than a sender's share waits only while nothing else of that sender
    // does, and one larger than the whole only while nothing else waits at all, so that the
    // largest payload a channel lets in can still be decoded. Any thread.
    bool push(std::size_t bytes, const state::Recipient& sender, Job job);

    // Waits for the datagrams being decoded, drops the rest and joins the workers. Harmless
    // when repeated; never call it from the decode function.
    void stop();

  private:
    using Address = std::array<std::uint8_t, 4>;
    struct Waiting {
        wire::Bytes datagram;
        state::Recipient sender;
        Job job;               // none for a datagram
        std::size_t cost = 0;  // against the bounds
    };
    struct SenderQueue {
        std::deque<Waiting> datagrams;
        std::size_t bytes = 0;
        bool decoding = false;  // a worker holds one of its datagrams
    };

    SenderDecodeQueue(Limits limits, Decode decode) : limits_(limits), decode_(std::move(decode)) {}
    bool admit(Waiting waiting, bool oversizeAllowed);
    void work();

    const Limits limits_;
    const Decode decode_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::map<Address, SenderQueue> senders_;
    // Senders with datagrams waiting and no worker on them, in turn order.
    std::deque<Address> turns_;
    std::size_t waitingBytes_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace tolvane::remote
