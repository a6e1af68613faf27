/*
 * Queues datagrams and HTTP body jobs per sender and runs them on worker threads, one item per
 * sender stream at a time. A push passes `admit`, which checks the door's room (a smaller share
 * for strangers) and the sender's count and bytes, appends the item to the sender's stream and, if
 * that stream was idle, gives it a turn in a lane through `enterTurnLocked`. Each door's workers
 * wait on its condition, take turns through `takeTurnLocked` in lane order with a memory claim,
 * decode without the lock, then give the stream its next turn. All this state is guarded by one
 * mutex, which lives in the shared `Signal`, so that memory budgets that outlive the queue can
 * still wake the doors or see that the queue is gone.
 */
#include "remote/SenderDecodeQueue.h"

#include <time.h>

#include <algorithm>
#include <system_error>

#include "base/Log.h"
#include "base/ThreadName.h"

namespace tolvane::remote {

namespace {
// What a waiting item costs beyond its bytes (its queue entry), so that even empty datagrams
// count against the room.
constexpr std::size_t kWaitingOverhead = 256;

// The calling thread's processor time: what a decode cost, however loaded the machine is.
double threadSeconds() {
    // Only the calling thread's time counts, so other threads' work does not inflate a sender's
    // charge; e.g. 2 s and 500000000 ns give 2.5.
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Turns an enum into its array slot; declaration order gives datagrams 0, bodies 1 and ordered 0,
// free 1, matching the `streams` and `shares` arrays.
std::size_t index(auto name) {
    return static_cast<std::size_t>(name);
}

// Where the decodes of a lane whose memory is not counted claim their nothing.
wire::DecodeMemoryBudget& uncounted() {
    // One function-local budget shared by every queue; it is asked only for 0 bytes, so lanes
    // without a budget still hand their decodes a claim.
    static wire::DecodeMemoryBudget budget(SIZE_MAX);
    return budget;
}
}  // namespace

// A sender's entry may be erased only when both streams are empty and neither is being decoded.
bool SenderDecodeQueue::SenderQueue::empty() const {
    return std::all_of(streams.begin(), streams.end(), [](const SenderStream& stream) {
        return stream.waiting.empty() && !stream.decoding;
    });
}

// Removes the turn `next()` returned; the lane must have a turn. In a ranked lane that is the
// lowest rank, ties broken by the earliest order.
void SenderDecodeQueue::Lane::popNext() {
    if (ranked) {
        byRank.erase(byRank.begin());
    } else {
        inOrder.pop_front();
    }
}

SenderDecodeQueue::SenderDecodeQueue(Limits limits, Decode decode, Sort sort,
                                     std::shared_ptr<ServedAddresses> served)
    : limits_(limits),
      decode_(std::move(decode)),
      sort_(std::move(sort)),
      served_(served ? std::move(served) : std::make_shared<ServedAddresses>()),
      doors_{Door{.name = DoorName::datagrams,
                  .room = limits.datagramBytes,
                  .workers = limits.workers,
                  .lanes = {LaneName::cheap, LaneName::served, LaneName::strangers}},
             Door{.name = DoorName::bodies,
                  .room = limits.bodyBytes,
                  .workers = limits.bodyWorkers,
                  .lanes = {LaneName::bodies}}} {
    // Memory coming back may open a lane: the doors' workers look again. The budgets outlive
    // the queue in the messages decoded from it, so they reach the doors through the signal.
    const auto budget = [signal = std::weak_ptr<Signal>(signal_)](std::size_t capacity) {
        // A capacity of 0 gives the lane no budget, and `takeTurnLocked` then claims from the
        // uncounted one.
        if (capacity == 0) {
            return std::shared_ptr<wire::DecodeMemoryBudget>();
        }
        // The callback holds only a weak pointer, so a budget still held by a decoded message
        // after the queue is destroyed does nothing.
        return wire::DecodeMemoryBudget::makeShared(capacity, [signal] {
            const auto alive = signal.lock();
            if (!alive) {
                return;
            }
            // This is the queue's own mutex, so checking `gone` and notifying cannot interleave
            // with the destructor setting `gone`.
            std::lock_guard lock(alive->mutex);
            if (alive->gone) {
                return;
            }
            for (Door* door : alive->doors) {
                door->ready.notify_all();
            }
        });
    };
    // The order must match `LaneName` (cheap, served, strangers, bodies), because `lane()` indexes
    // by its value.
    lanes_ = {Lane{.name = LaneName::cheap,
                   .ranked = false,
                   .workers = limits.workers,
                   .memory = budget(limits.cheapMemory)},
              Lane{.name = LaneName::served,
                   .ranked = true,
                   .workers = limits.workers,
                   .memory = budget(limits.servedMemory)},
              Lane{.name = LaneName::strangers,
                   .ranked = true,
                   .workers = limits.strangerWorkers,
                   .memory = budget(limits.strangerMemory)},
              Lane{.name = LaneName::bodies,
                   .ranked = false,
                   .workers = limits.bodyWorkers,
                   .memory = budget(limits.bodyMemory)}};
    // The doors live in a member array and never move, so their addresses stay valid for the
    // queue's lifetime.
    signal_->doors = {&doors_[0], &doors_[1]};
}

// E.g. `strangerWorkers` 0 with 2 workers becomes 1, and 5 with 2 workers becomes 2.
std::unique_ptr<SenderDecodeQueue> SenderDecodeQueue::start(
    Limits limits, Decode decode, Sort sort, std::shared_ptr<ServedAddresses> served) {
    // At least one, or strangers would never be decoded; no more than there are workers.
    limits.strangerWorkers =
        std::max<std::size_t>(1, std::min(limits.strangerWorkers, limits.workers));
    std::unique_ptr<SenderDecodeQueue> queue(new SenderDecodeQueue(
        limits, std::move(decode), std::move(sort), std::move(served)));
    try {
        for (const DoorName name : {DoorName::datagrams, DoorName::bodies}) {
            for (std::size_t i = 0; i < queue->door(name).workers; ++i) {
                // Each worker holds a raw pointer; the queue outlives them because `stop` joins
                // them before destruction.
                queue->workers_.emplace_back([raw = queue.get(), name] { raw->work(name); });
            }
        }
    } catch (const std::system_error& error) {
        base::trace(std::string("Unable to start the datagram decoders: ") + error.what());
        // Joins the workers already started before the queue is discarded.
        queue->stop();
        return nullptr;
    }
    return queue;
}

// `gone` is set only after the workers are joined, so any later memory release skips the doors
// about to be destroyed.
SenderDecodeQueue::~SenderDecodeQueue() {
    stop();
    std::lock_guard lock(mutex_);
    signal_->gone = true;
}

// `stopping_` is checked only while a worker waits for a turn, so a decode under way finishes
// before its worker is joined. A second call finds no workers and no senders, and does nothing.
void SenderDecodeQueue::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        for (auto& door : doors_) {
            door.ready.notify_all();
        }
    }
    for (auto& worker : workers_) {
        if (worker.joinable()) {
            worker.join();
        }
    }
    workers_.clear();
    std::map<Address, SenderQueue> dropped;
    {
        std::lock_guard lock(mutex_);
        dropped.swap(senders_);
        for (auto& lane : lanes_) {
            lane.inOrder.clear();
            lane.byRank.clear();
        }
        for (auto& door : doors_) {
            door.waitingBytes = 0;
        }
    }
    // Drop callbacks run outside the lock; only bodies carry a job, and waiting datagrams are
    // simply freed.
    for (auto& [address, queue] : dropped) {
        for (auto& stream : queue.streams) {
            for (auto& waiting : stream.waiting) {
                if (waiting.job.dropped) {
                    waiting.job.dropped();
                }
            }
        }
    }
}

double SenderDecodeQueue::secondsNow() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
}

bool SenderDecodeQueue::push(wire::ByteView datagram, const state::Recipient& sender) {
    Waiting waiting{.sender = sender, .cost = datagram.size() + kWaitingOverhead};
    {
        // Cheap refusals first: a flood is not copied only to be dropped.
        std::lock_guard lock(mutex_);
        const Door& datagrams = door(DoorName::datagrams);
        // A quick check against the full room before copying; `admit` checks again, since room can
        // change once the lock is released and a stranger's share is smaller.
        if (stopping_ || datagrams.waitingBytes + waiting.cost > datagrams.room) {
            return false;
        }
    }
    // Sorting runs outside the lock, so a slow sort does not hold up the workers.
    const Sorted sorted = sort_ ? sort_(datagram) : Sorted{};
    waiting.cheap = sorted.cheap;
    waiting.keepsOrder = sorted.keepsOrder;
    waiting.memory = sorted.memory;
    waiting.datagram.assign(datagram.begin(), datagram.end());
    return admit(std::move(waiting), false);
}

bool SenderDecodeQueue::push(std::size_t bytes, const state::Recipient& sender, Job job) {
    // Taken out before the job moves into the item, so it can run after admission, outside the
    // lock.
    auto behindItsSender = std::move(job.behindItsSender);
    const std::size_t memory = job.memory;
    bool behind = false;
    if (!admit(Waiting{.door = DoorName::bodies,
                       .sender = sender,
                       .job = std::move(job),
                       .cost = bytes + kWaitingOverhead,
                       .memory = memory},
               true, &behind)) {
        return false;
    }
    if (behind && behindItsSender) {
        behindItsSender();
    }
    return true;
}

void SenderDecodeQueue::setServed(const std::vector<Address>& served) {
    if (served_->replace(served)) {
        servedChanged();
    }
}

void SenderDecodeQueue::servedChanged() {
    std::lock_guard lock(mutex_);
    moveServedLocked();
    wakeLocked();
}

void SenderDecodeQueue::moveServedLocked() {
    // A sender waiting among strangers that is now served, or the other way round, moves.
    Lane& served = lane(LaneName::served);
    Lane& strangers = lane(LaneName::strangers);
    std::vector<RankedTurn> moving;
    for (Lane* from : {&served, &strangers}) {
        for (auto turn = from->byRank.begin(); turn != from->byRank.end();) {
            if (served_->contains(turn->turn.address) != (from == &served)) {
                moving.push_back(*turn);
                turn = from->byRank.erase(turn);
            } else {
                ++turn;
            }
        }
    }
    for (const auto& turn : moving) {
        (served_->contains(turn.turn.address) ? served : strangers).byRank.insert(turn);
    }
}

bool SenderDecodeQueue::admit(Waiting waiting, bool oversizeAllowed, bool* behindItsSender) {
    std::lock_guard lock(mutex_);
    const std::size_t cost = waiting.cost;
    const Address address = waiting.sender.address();
    const DoorName doorName = waiting.door;
    Door& at = door(doorName);
    // A body came from an address its connection proved, through a door of its own.
    const bool stranger = doorName == DoorName::datagrams && !waiting.cheap &&
                          !served_->contains(address);
    // E.g. a 16 MiB room with a share of 0.75 lets strangers' costly datagrams in while the door
    // holds at most 12 MiB, counting everybody's bytes.
    const std::size_t room =
        stranger
            ? static_cast<std::size_t>(static_cast<double>(at.room) * limits_.strangerShare)
            : at.room;
    // An oversized body passes only when the door is empty: a 20 MiB body at a 16 MiB door waits
    // only alone.
    if (stopping_ ||
        (at.waitingBytes + cost > room && !(oversizeAllowed && at.waitingBytes == 0))) {
        return false;
    }
    SenderQueue& queue = senders_[address];
    Share& share = queue.shares[index(doorName)];
    if (share.count >= limits_.perSender ||
        (share.bytes + cost > limits_.perSenderBytes && !(oversizeAllowed && share.count == 0))) {
        // `senders_[address]` may have just created the entry; it is removed again so a refused
        // sender leaves none behind.
        if (queue.empty()) {
            senders_.erase(address);
        }
        return false;
    }
    SenderStream& stream = queue.streams[index(streamOf(waiting))];
    // A busy stream already has a turn queued or a worker on it; the worker that finishes gives
    // the stream its next turn.
    const bool needsTurn = stream.waiting.empty() && !stream.decoding;
    if (behindItsSender != nullptr) {
        *behindItsSender = !needsTurn;
    }
    ++share.count;
    share.bytes += cost;
    at.waitingBytes += cost;
    stream.waiting.push_back(std::move(waiting));
    if (needsTurn) {
        enterTurnLocked(Turn{address, streamOf(stream.waiting.front())}, stream.waiting.front());
        wakeLocked();
    }
    return true;
}

void SenderDecodeQueue::enterTurnLocked(const Turn& turn, const Waiting& first) {
    if (first.door == DoorName::bodies) {
        lane(LaneName::bodies).inOrder.push_back(turn);
        return;
    }
    if (first.cheap) {
        lane(LaneName::cheap).inOrder.push_back(turn);
        return;
    }
    // The increasing order makes equal ranks go first come, first served.
    const RankedTurn ranked{charges_.rank(turn.address, secondsNow()), nextOrder_++, turn};
    lane(served_->contains(turn.address) ? LaneName::served : LaneName::strangers)
        .byRank.insert(ranked);
}

std::optional<SenderDecodeQueue::Taken> SenderDecodeQueue::takeTurnLocked(DoorName name) {
    for (const LaneName laneName : door(name).lanes) {
        Lane& from = lane(laneName);
        // A lane at its worker limit keeps its turn and the next lane is tried, so one busy lane
        // does not block the others.
        if (!from.hasTurn() || from.decoding >= from.workers) {
            continue;
        }
        const Turn turn = from.next();
        const Waiting& first = senders_.at(turn.address).streams[index(turn.stream)].waiting.front();
        // The first in line waits for its memory; those behind it in the lane wait for it.
        auto memory = from.memory ? from.memory->tryClaim(first.memory) : uncounted().tryClaim(0);
        // Without memory the turn stays first in its lane; the following lanes may still be
        // served.
        if (!memory) {
            continue;
        }
        from.popNext();
        ++from.decoding;
        return Taken{turn, laneName, std::move(*memory)};
    }
    return std::nullopt;
}

void SenderDecodeQueue::wakeLocked() {
    for (auto& at : doors_) {
        // A woken worker takes a turn itself inside its wait predicate, or waits on if none fits.
        at.ready.notify_one();
    }
}

void SenderDecodeQueue::work(DoorName name) {
    base::setCurrentThreadName(name == DoorName::bodies ? "GQuorlin.body" : "GQuorlin.decode");
    Door& at = door(name);
    std::unique_lock lock(mutex_);
    for (;;) {
        std::optional<Taken> taken;
        // The predicate runs under the lock, so a turn is taken only by a worker that will run it.
        at.ready.wait(lock, [&] {
            if (stopping_) {
                return true;
            }
            if (auto next = takeTurnLocked(name)) {
                taken.emplace(std::move(*next));
            }
            return taken.has_value();
        });
        if (stopping_) {
            return;
        }
        SenderQueue& queue = senders_.at(taken->turn.address);
        SenderStream& stream = queue.streams[index(taken->turn.stream)];
        Waiting next = std::move(stream.waiting.front());
        stream.waiting.pop_front();
        stream.decoding = true;
        Share& share = queue.shares[index(name)];
        // Counts are released when decoding starts, so the room frees as soon as an item leaves
        // the waiting list.
        --share.count;
        share.bytes -= next.cost;
        at.waitingBytes -= next.cost;

        lock.unlock();
        // Cheap datagrams cost too little to rank anybody by, and come in floods; a body's
        // cost is its own door's, and ranks nobody's datagrams.
        const bool charged =
            taken->lane == LaneName::served || taken->lane == LaneName::strangers;
        const double startedAt = charged ? threadSeconds() : 0;
        if (next.door == DoorName::bodies) {
            next.job.run(std::move(taken->memory));
        } else {
            decode_(next.datagram, next.sender, std::move(taken->memory));
        }
        const double spent = charged ? threadSeconds() - startedAt : 0;
        // Frees the datagram copy or the job before relocking, so the release happens outside the
        // lock.
        next = {};
        lock.lock();

        if (charged) {
            charges_.charge(taken->turn.address, spent, secondsNow());
        }
        // Frees the lane's worker place only after the charge, under the same lock.
        --lane(taken->lane).decoding;
        // The map only loses a sender here, so the entry is still there.
        SenderQueue& after = senders_.at(taken->turn.address);
        SenderStream& done = after.streams[index(taken->turn.stream)];
        done.decoding = false;
        if (!done.waiting.empty()) {
            // Behind every sender that waited meanwhile.
            enterTurnLocked(taken->turn, done.waiting.front());
        } else if (after.empty()) {
            senders_.erase(taken->turn.address);
        }
        // Wakes both doors, since the freed worker place or a new turn may let either go on.
        wakeLocked();
    }
}

}  // namespace tolvane::remote
