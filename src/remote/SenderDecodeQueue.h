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
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "remote/ServedAddresses.h"
#include "remote/datagram/DecodeCharges.h"
#include "state/Recipient.h"
#include "wire/Bytes.h"
#include "wire/DecodeLimits.h"
#include "wire/DecodeMemoryBudget.h"

namespace tolvane::remote {

// Received datagrams and payloads that came another way (HTTP bodies) waiting to be decoded,
// queued per sender address (all its ports together) and decoded on worker threads.
//
// Two doors, each with its own room (the bytes that may wait), its own workers and its own
// lanes; nothing one door holds takes anything of the other's:
//
//   door       lane       who                                    memory share   workers
//   datagrams  cheap      any sender's small plain datagram      `cheapMemory`  any of `workers`
//              served     the controllers the player serves      `servedMemory` any of `workers`
//              strangers  everybody else's costly datagrams      `strangerMemory` `strangerWorkers`
//   bodies     bodies     HTTP bodies, the senders taking turns  `bodyMemory`   `bodyWorkers`
//
// A worker takes the next turn of the first lane, in that order, that has a worker free and the
// memory its next decode claims; the decode is handed that claim. A decode never waits for
// memory while it holds a worker: a lane whose share is held (by decodes, or by decoded
// messages the main thread has not dropped yet) waits, and the other lanes go on. Within the
// served and strangers' lanes the sender whose decodes cost least lately goes first, so that a
// sender that keeps sending costly datagrams waits longest.
//
// Order: a sender's items are decoded one at a time, in the order they came, across both doors,
// so that what a controller sends is handled in the order it sent it. Items that need no order
// (scans and subscription renewals) go apart: in a stream of their own per sender, they wait
// for nothing else the sender sent, bodies least.
//
// Bounded: a sender may have `perSender` items or `perSenderBytes` waiting at each door, and the
// door `datagramBytes` or `bodyBytes` in all; beyond that an item is dropped. Strangers' costly
// datagrams may fill only `strangerShare` of the datagrams' room.
class SenderDecodeQueue {
  public:
    using Address = std::array<std::uint8_t, 4>;
    using Memory = wire::DecodeMemoryBudget::Claim;
    struct Limits {
        std::size_t workers = 2;          // for datagrams
        std::size_t strangerWorkers = 1;  // at least one, at most `workers`
        // A controller's burst while the main thread is busy fits (the receive queue's size);
        // what waits of one sender stays a fraction of the whole.
        std::size_t perSender = 1024;
        std::size_t perSenderBytes = 4u << 20;
        std::size_t datagramBytes = 16u << 20;
        double strangerShare = 0.75;
        // Reading a large show takes seconds of one core: one at a time leaves the processor
        // to the datagrams and the main thread. A body's memory was bounded while it arrived;
        // waiting, bodies hold as much as the datagrams may.
        std::size_t bodyWorkers = 1;
        std::size_t bodyBytes = 16u << 20;
        // Decode memory of each lane, held from a decode's turn until the message it gave is
        // dropped; 0: what a lane's decodes claim is not counted. One message of the largest
        // kind. Beside it, for served controllers and for strangers each, one costly datagram
        // at its peak with room for the records of those decoded before it that wait for the
        // main thread; and small plain datagrams, each of which claims under a megabyte while
        // it is read and keeps a few kilobytes.
        std::size_t cheapMemory = 32u << 20;
        std::size_t servedMemory = wire::kDatagramDecodeLimits.peakBytes + (32u << 20);
        std::size_t strangerMemory = wire::kDatagramDecodeLimits.peakBytes + (32u << 20);
        std::size_t bodyMemory = wire::kMessageDecodeLimits.peakBytes;
    };
    // What the queue needs to know of a datagram before it is decoded.
    struct Sorted {
        bool cheap = true;        // costs little to decode, whatever its bytes
        bool keepsOrder = true;   // must wait for what its sender sent before it
        std::size_t memory = 0;   // what decoding it may hold at its peak
    };
    using Sort = std::function<Sorted(wire::ByteView datagram)>;
    // Runs on a worker thread, with the memory claimed for the decode.
    using Decode =
        std::function<void(wire::ByteView datagram, const state::Recipient& sender, Memory memory)>;
    // A payload's own work, which holds the payload.
    struct Job {
        std::size_t memory = 0;  // what decoding it may hold at its peak
        // On a worker thread, in the sender's turn, with the memory claimed for it.
        std::function<void(Memory memory)> run;
        std::function<void()> dropped;  // instead of run, when the queue stops before the turn
        // Once it is queued, when what its sender sent before it waits or is decoded ahead of
        // it: its wait is then for work its own sender asked for. On the pushing thread.
        std::function<void()> behindItsSender;
    };

    // Starts the workers; `served` is the list of served controllers it reads (none: a list of
    // its own, which setServed writes). None when a thread cannot be started. Empty `sort`:
    // every datagram is cheap, keeps its order and claims no memory.
    static std::unique_ptr<SenderDecodeQueue> start(
        Limits limits, Decode decode, Sort sort = {},
        std::shared_ptr<ServedAddresses> served = nullptr);

    // Stops and joins the workers; what still waits is dropped.
    ~SenderDecodeQueue();
    SenderDecodeQueue(const SenderDecodeQueue&) = delete;
    SenderDecodeQueue& operator=(const SenderDecodeQueue&) = delete;

    // Queues a copy of the datagram; false when it was dropped for want of room. Any thread.
    bool push(wire::ByteView datagram, const state::Recipient& sender);
    // Queues a job for a payload of `bytes` at the bodies' door; false (the job is dropped
    // unrun) when there is no room. A payload larger than a sender's share waits only while no
    // other payload of that sender does, and one larger than the whole only while no other
    // payload waits, so that the largest payload a channel lets in can still be decoded. Any
    // thread.
    bool push(std::size_t bytes, const state::Recipient& sender, Job job);

    // The list of served controllers changed: senders waiting move to their lane. Any thread.
    void servedChanged();
    // Replaces the served controllers in the list the queue reads. Any thread.
    void setServed(const std::vector<Address>& served);

    // Waits for the items being decoded, drops the rest and joins the workers. Harmless when
    // repeated; never call it from the decode function.
    void stop();

  private:
    enum class DoorName { datagrams, bodies };
    enum class LaneName { cheap, served, strangers, bodies };
    // Items that keep their sender's order, and those that need none.
    enum class Stream { ordered, free };

    struct Waiting {
        DoorName door = DoorName::datagrams;
        wire::Bytes datagram;
        state::Recipient sender;
        Job job;                // a body's; none for a datagram
        std::size_t cost = 0;   // against the room
        std::size_t memory = 0;
        bool cheap = false;
        bool keepsOrder = true;
    };
    // What one sender has waiting at one door.
    struct Share {
        std::size_t count = 0;
        std::size_t bytes = 0;
    };
    struct SenderStream {
        std::deque<Waiting> waiting;  // in the order they came
        bool decoding = false;        // a worker holds one of its items
    };
    struct SenderQueue {
        std::array<SenderStream, 2> streams;  // by Stream
        std::array<Share, 2> shares;          // by DoorName
        bool empty() const;
    };
    struct Turn {
        Address address;
        Stream stream;
    };
    // A sender waiting for its turn in a lane that ranks by cost.
    struct RankedTurn {
        double rank;
        std::uint64_t order;
        Turn turn;
        bool operator<(const RankedTurn& other) const {
            return rank != other.rank ? rank < other.rank : order < other.order;
        }
    };
    struct Lane {
        LaneName name;
        bool ranked;         // by cost, else in the order the turns came
        std::size_t workers; // at most this many decode from it at once
        std::shared_ptr<wire::DecodeMemoryBudget> memory;  // none: not counted
        std::deque<Turn> inOrder;
        std::set<RankedTurn> byRank;
        std::size_t decoding = 0;
        bool hasTurn() const { return ranked ? !byRank.empty() : !inOrder.empty(); }
        const Turn& next() const { return ranked ? byRank.begin()->turn : inOrder.front(); }
        void popNext();
    };
    struct Door {
        DoorName name;
        std::size_t room;           // bytes that may wait
        std::size_t waitingBytes = 0;
        std::size_t workers;
        std::vector<LaneName> lanes;  // in the order their turns are taken
        std::condition_variable ready;
    };
    // The lock and the doors' conditions, which memory coming back wakes, whenever that is.
    struct Signal {
        std::mutex mutex;
        std::array<Door*, 2> doors{};
        bool gone = false;
    };
    struct Taken {
        Turn turn;
        LaneName lane;
        Memory memory;
    };

    SenderDecodeQueue(Limits limits, Decode decode, Sort sort,
                      std::shared_ptr<ServedAddresses> served);
    Door& door(DoorName name) { return doors_[static_cast<std::size_t>(name)]; }
    Lane& lane(LaneName name) { return lanes_[static_cast<std::size_t>(name)]; }
    const Lane& lane(LaneName name) const { return lanes_[static_cast<std::size_t>(name)]; }
    static Stream streamOf(const Waiting& waiting) {
        return waiting.keepsOrder ? Stream::ordered : Stream::free;
    }
    // `behindItsSender`: whether the sender had something waiting or being decoded before it.
    bool admit(Waiting waiting, bool oversizeAllowed, bool* behindItsSender = nullptr);
    // Gives a sender's stream with something waiting and no worker on it its turn in the lane
    // of what is first.
    void enterTurnLocked(const Turn& turn, const Waiting& first);
    // Takes the turn that comes next at `name`, with the memory its decode claims; none when no
    // lane has a turn it can take now.
    std::optional<Taken> takeTurnLocked(DoorName name);
    // Wakes a worker of each door that has a turn to take.
    void wakeLocked();
    double secondsNow() const;
    void work(DoorName name);
    void moveServedLocked();

    const Limits limits_;
    const Decode decode_;
    const Sort sort_;
    const std::shared_ptr<ServedAddresses> served_;
    const std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    const std::shared_ptr<Signal> signal_ = std::make_shared<Signal>();
    std::mutex& mutex_ = signal_->mutex;
    std::array<Door, 2> doors_;
    std::array<Lane, 4> lanes_;
    std::map<Address, SenderQueue> senders_;
    std::uint64_t nextOrder_ = 0;
    DecodeCharges charges_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace tolvane::remote
