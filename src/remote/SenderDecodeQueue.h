#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "remote/datagram/DecodeCharges.h"
#include "state/Recipient.h"
#include "wire/Bytes.h"

namespace tolvane::remote {

// Received datagrams waiting to be decoded, queued per sender address (all its ports together)
// and decoded on a few worker threads. One sender's datagrams are decoded one at a time, in the
// order they came, and a sender whose datagrams are slow to decode holds at most one worker.
//
// Whose turn comes next: first a sender whose next datagram is cheap to decode (the senders
// with cheap datagrams in the order they came, one datagram each); then the controllers the
// player serves; then everybody else. Within the last two, the sender whose other datagrams
// cost least to decode lately goes first, so a sender that keeps sending costly datagrams
// waits longest. Costly datagrams of senders the player does not serve take at most
// `strangerWorkers` workers at once: the others stay free for cheap datagrams and served
// controllers.
//
// Bounded: a sender may have `perSender` datagrams or `perSenderBytes` waiting, and all senders
// together `totalBytes`; beyond that a datagram is dropped. Costly datagrams of senders the
// player does not serve may fill only `strangerShare` of the whole, so that a flood of them
// leaves room for cheap datagrams and served controllers.
//
// Payloads that came another way (HTTP bodies) come through a door of their own: they wait in
// their sender's queue, in the order they came among its datagrams, but in a room of their own
// (`payloadBytes`, and a sender's share as datagrams have) and on workers of their own
// (`payloadWorkers`, the senders taking turns). A large body, waiting or being read, takes
// neither the datagrams' room nor their workers; only its own sender's later datagrams wait for
// it, so that what a controller sends is handled in the order it sent it.
class SenderDecodeQueue {
  public:
    using Address = std::array<std::uint8_t, 4>;
    struct Limits {
        std::size_t workers = 2;          // for datagrams
        std::size_t strangerWorkers = 1;  // at least one, at most `workers`
        // A controller's burst while the main thread is busy fits (the receive queue's size);
        // what waits of one sender stays a fraction of the whole.
        std::size_t perSender = 1024;
        std::size_t perSenderBytes = 4u << 20;
        std::size_t totalBytes = 16u << 20;
        double strangerShare = 0.75;
        // Reading a large show takes seconds of one core: one at a time leaves the processor
        // to the datagrams and the main thread. A body's memory was bounded while it arrived;
        // waiting, bodies hold as much as the datagrams may.
        std::size_t payloadWorkers = 1;
        std::size_t payloadBytes = 16u << 20;
    };
    // Runs on a worker thread.
    using Decode = std::function<void(wire::ByteView datagram, const state::Recipient& sender)>;
    // Whether a datagram is cheap to decode, whatever its bytes; empty: every datagram is.
    using IsCheap = std::function<bool(wire::ByteView datagram)>;
    // A payload's own work, which holds the payload.
    struct Job {
        std::function<void()> run;      // on a worker thread, in the sender's turn
        std::function<void()> dropped;  // instead of run, when the queue stops before the turn
        // Once it is queued, when what its sender sent before it waits or is decoded ahead of
        // it: its wait is then for work its own sender asked for. On the pushing thread.
        std::function<void()> behindItsSender;
    };

    // Starts the workers. None when a thread cannot be started.
    static std::unique_ptr<SenderDecodeQueue> start(Limits limits, Decode decode,
                                                    IsCheap isCheap = {});

    // Stops and joins the workers; what still waits is dropped.
    ~SenderDecodeQueue();
    SenderDecodeQueue(const SenderDecodeQueue&) = delete;
    SenderDecodeQueue& operator=(const SenderDecodeQueue&) = delete;

    // Queues a copy of the datagram; false when it was dropped for want of room. Any thread.
    bool push(wire::ByteView datagram, const state::Recipient& sender);
    // Queues a job for a payload of `bytes` in the payloads' room; false (the job is dropped
    // unrun) when there is no room. A payload larger than a sender's share waits only while no
    // other payload of that sender does, and one larger than the whole only while no other
    // payload waits, so that the largest payload a channel lets in can still be decoded. Any
    // thread.
    bool push(std::size_t bytes, const state::Recipient& sender, Job job);

    // The addresses of the controllers the player serves, replacing those given before. Any
    // thread.
    void setServed(std::vector<Address> served);

    // Waits for the datagrams being decoded, drops the rest and joins the workers. Harmless
    // when repeated; never call it from the decode function.
    void stop();

  private:
    struct Waiting {
        wire::Bytes datagram;
        state::Recipient sender;
        Job job;               // none for a datagram
        std::size_t cost = 0;  // against the bounds
        bool cheap = false;
        bool stranger = false;  // a costly datagram of a sender not served when it came
    };
    // What one sender has waiting through one door.
    struct Share {
        std::size_t count = 0;
        std::size_t bytes = 0;
    };
    struct SenderQueue {
        std::deque<Waiting> waiting;  // datagrams and payloads, in the order they came
        Share datagrams;
        Share payloads;
        bool decoding = false;  // a worker holds one of its datagrams or payloads
    };
    // A sender waiting for its turn to decode a costly datagram.
    struct CostlyTurn {
        double rank;
        std::uint64_t order;
        Address address;
        bool operator<(const CostlyTurn& other) const {
            return rank != other.rank ? rank < other.rank : order < other.order;
        }
    };
    enum class Lane { cheap, served, stranger, payload };
    enum class Door { datagram, payload };
    struct Taken {
        Address address;
        Lane lane;
    };

    SenderDecodeQueue(Limits limits, Decode decode, IsCheap isCheap);
    // `behindItsSender`: whether the sender had something waiting or being decoded.
    bool admit(Waiting waiting, bool oversizeAllowed, bool* behindItsSender = nullptr);
    // Gives a sender with something waiting and no worker on it its turn in the right lane.
    void enterTurnLocked(const Address& address, const SenderQueue& queue);
    bool canTakeLocked(Door door) const;
    Taken takeTurnLocked(Door door);
    // Wakes a worker of each door that has a turn to take.
    void wakeLocked();
    double secondsNow() const;
    void work(Door door);

    const Limits limits_;
    const Decode decode_;
    const IsCheap isCheap_;
    const std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    std::mutex mutex_;
    std::condition_variable datagramReady_;
    std::condition_variable payloadReady_;
    std::map<Address, SenderQueue> senders_;
    // Senders with something waiting and no worker on them, by lane of what is first.
    std::deque<Address> cheapTurns_;
    std::set<CostlyTurn> servedTurns_;
    std::set<CostlyTurn> strangerTurns_;
    std::deque<Address> payloadTurns_;
    std::uint64_t nextOrder_ = 0;
    std::size_t strangersDecoding_ = 0;
    std::set<Address> served_;
    DecodeCharges charges_;
    std::size_t datagramBytes_ = 0;
    // Of those, the strangers' costly datagrams.
    std::size_t strangerBytes_ = 0;
    std::size_t payloadBytes_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace tolvane::remote
