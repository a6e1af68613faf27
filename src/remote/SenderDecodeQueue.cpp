#include "remote/SenderDecodeQueue.h"

#include <time.h>

#include <algorithm>
#include <system_error>

#include "base/Log.h"
#include "base/ThreadName.h"

namespace tolvane::remote {

namespace {
// What a waiting datagram costs beyond its bytes (its queue entry), so that even empty
// datagrams count against the total.
constexpr std::size_t kWaitingOverhead = 256;

// The calling thread's processor time: what a decode cost, however loaded the machine is.
double threadSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}
}  // namespace

SenderDecodeQueue::SenderDecodeQueue(Limits limits, Decode decode, IsCheap isCheap)
    : limits_(limits), decode_(std::move(decode)), isCheap_(std::move(isCheap)) {}

std::unique_ptr<SenderDecodeQueue> SenderDecodeQueue::start(Limits limits, Decode decode,
                                                            IsCheap isCheap) {
    // At least one, or strangers would never be decoded; no more than there are workers.
    limits.strangerWorkers =
        std::max<std::size_t>(1, std::min(limits.strangerWorkers, limits.workers));
    std::unique_ptr<SenderDecodeQueue> queue(
        new SenderDecodeQueue(limits, std::move(decode), std::move(isCheap)));
    try {
        for (std::size_t i = 0; i < limits.workers; ++i) {
            queue->workers_.emplace_back([raw = queue.get()] { raw->work(Door::datagram); });
        }
        for (std::size_t i = 0; i < limits.payloadWorkers; ++i) {
            queue->workers_.emplace_back([raw = queue.get()] { raw->work(Door::payload); });
        }
    } catch (const std::system_error& error) {
        base::trace(std::string("Unable to start the datagram decoders: ") + error.what());
        queue->stop();
        return nullptr;
    }
    return queue;
}

SenderDecodeQueue::~SenderDecodeQueue() {
    stop();
}

void SenderDecodeQueue::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    datagramReady_.notify_all();
    payloadReady_.notify_all();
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
        cheapTurns_.clear();
        servedTurns_.clear();
        strangerTurns_.clear();
        payloadTurns_.clear();
        datagramBytes_ = 0;
        strangerBytes_ = 0;
        payloadBytes_ = 0;
    }
    for (auto& [address, queue] : dropped) {
        for (auto& waiting : queue.waiting) {
            if (waiting.job.dropped) {
                waiting.job.dropped();
            }
        }
    }
}

double SenderDecodeQueue::secondsNow() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
}

bool SenderDecodeQueue::push(wire::ByteView datagram, const state::Recipient& sender) {
    Waiting waiting{wire::Bytes(), sender, {}, datagram.size() + kWaitingOverhead, true};
    {
        // Cheap refusals first: a flood is not copied only to be dropped.
        std::lock_guard lock(mutex_);
        if (stopping_ || datagramBytes_ + waiting.cost > limits_.totalBytes) {
            return false;
        }
    }
    waiting.cheap = !isCheap_ || isCheap_(datagram);
    waiting.datagram.assign(datagram.begin(), datagram.end());
    return admit(std::move(waiting), false);
}

bool SenderDecodeQueue::push(std::size_t bytes, const state::Recipient& sender, Job job) {
    auto behindItsSender = std::move(job.behindItsSender);
    bool behind = false;
    if (!admit(Waiting{wire::Bytes(), sender, std::move(job), bytes + kWaitingOverhead, false},
               true, &behind)) {
        return false;
    }
    if (behind && behindItsSender) {
        behindItsSender();
    }
    return true;
}

void SenderDecodeQueue::setServed(std::vector<Address> served) {
    {
        std::lock_guard lock(mutex_);
        served_ = std::set<Address>(served.begin(), served.end());
        // A sender waiting among strangers that is now served, or the other way round, moves.
        std::vector<CostlyTurn> moving;
        for (auto* lane : {&servedTurns_, &strangerTurns_}) {
            const bool servedLane = lane == &servedTurns_;
            for (auto turn = lane->begin(); turn != lane->end();) {
                if ((served_.count(turn->address) > 0) != servedLane) {
                    moving.push_back(*turn);
                    turn = lane->erase(turn);
                } else {
                    ++turn;
                }
            }
        }
        for (const auto& turn : moving) {
            (served_.count(turn.address) > 0 ? servedTurns_ : strangerTurns_).insert(turn);
        }
    }
    datagramReady_.notify_all();
}

bool SenderDecodeQueue::admit(Waiting waiting, bool oversizeAllowed, bool* behindItsSender) {
    std::lock_guard lock(mutex_);
    const std::size_t cost = waiting.cost;
    const Address address = waiting.sender.address();
    // A payload that came another way came from an address its connection proved, and has a
    // room of its own.
    const bool payload = static_cast<bool>(waiting.job.run);
    waiting.stranger = !waiting.cheap && !payload && served_.count(address) == 0;
    const std::size_t whole = payload ? limits_.payloadBytes : limits_.totalBytes;
    const std::size_t room =
        waiting.stranger
            ? static_cast<std::size_t>(static_cast<double>(whole) * limits_.strangerShare)
            : whole;
    const std::size_t taken = payload ? payloadBytes_ : datagramBytes_;
    if (stopping_ || (taken + cost > room && !(oversizeAllowed && taken == 0))) {
        return false;
    }
    SenderQueue& queue = senders_[address];
    Share& share = payload ? queue.payloads : queue.datagrams;
    if (share.count >= limits_.perSender ||
        (share.bytes + cost > limits_.perSenderBytes && !(oversizeAllowed && share.count == 0))) {
        if (queue.waiting.empty() && !queue.decoding) {
            senders_.erase(address);
        }
        return false;
    }
    const bool needsTurn = queue.waiting.empty() && !queue.decoding;
    if (behindItsSender != nullptr) {
        *behindItsSender = !needsTurn;
    }
    const bool stranger = waiting.stranger;
    queue.waiting.push_back(std::move(waiting));
    ++share.count;
    share.bytes += cost;
    (payload ? payloadBytes_ : datagramBytes_) += cost;
    if (stranger) {
        strangerBytes_ += cost;
    }
    if (needsTurn) {
        enterTurnLocked(address, queue);
        wakeLocked();
    }
    return true;
}

void SenderDecodeQueue::enterTurnLocked(const Address& address, const SenderQueue& queue) {
    if (queue.waiting.front().job.run) {
        payloadTurns_.push_back(address);
        return;
    }
    if (queue.waiting.front().cheap) {
        cheapTurns_.push_back(address);
        return;
    }
    const CostlyTurn turn{charges_.rank(address, secondsNow()), nextOrder_++, address};
    (served_.count(address) > 0 ? servedTurns_ : strangerTurns_).insert(turn);
}

bool SenderDecodeQueue::canTakeLocked(Door door) const {
    if (door == Door::payload) {
        return !payloadTurns_.empty();
    }
    return !cheapTurns_.empty() || !servedTurns_.empty() ||
           (!strangerTurns_.empty() && strangersDecoding_ < limits_.strangerWorkers);
}

SenderDecodeQueue::Taken SenderDecodeQueue::takeTurnLocked(Door door) {
    if (door == Door::payload) {
        const Address address = payloadTurns_.front();
        payloadTurns_.pop_front();
        return {address, Lane::payload};
    }
    if (!cheapTurns_.empty()) {
        const Address address = cheapTurns_.front();
        cheapTurns_.pop_front();
        return {address, Lane::cheap};
    }
    auto& lane = servedTurns_.empty() ? strangerTurns_ : servedTurns_;
    const Address address = lane.begin()->address;
    lane.erase(lane.begin());
    if (&lane == &strangerTurns_) {
        ++strangersDecoding_;
        return {address, Lane::stranger};
    }
    return {address, Lane::served};
}

void SenderDecodeQueue::wakeLocked() {
    if (canTakeLocked(Door::datagram)) {
        datagramReady_.notify_one();
    }
    if (canTakeLocked(Door::payload)) {
        payloadReady_.notify_one();
    }
}

void SenderDecodeQueue::work(Door door) {
    base::setCurrentThreadName(door == Door::payload ? "GQuorlin.body" : "GQuorlin.decode");
    auto& ready = door == Door::payload ? payloadReady_ : datagramReady_;
    std::unique_lock lock(mutex_);
    for (;;) {
        ready.wait(lock, [&] { return stopping_ || canTakeLocked(door); });
        if (stopping_) {
            return;
        }
        const Taken taken = takeTurnLocked(door);
        SenderQueue& queue = senders_[taken.address];
        Waiting next = std::move(queue.waiting.front());
        queue.waiting.pop_front();
        queue.decoding = true;
        const bool payload = taken.lane == Lane::payload;
        Share& share = payload ? queue.payloads : queue.datagrams;
        --share.count;
        share.bytes -= next.cost;
        (payload ? payloadBytes_ : datagramBytes_) -= next.cost;
        if (next.stranger) {
            strangerBytes_ -= next.cost;
        }

        lock.unlock();
        // Cheap datagrams cost too little to rank anybody by, and come in floods; a payload's
        // cost is its own door's, and ranks nobody's datagrams.
        const bool charged = taken.lane == Lane::served || taken.lane == Lane::stranger;
        const double startedAt = charged ? threadSeconds() : 0;
        if (next.job.run) {
            next.job.run();
        } else {
            decode_(next.datagram, next.sender);
        }
        const double spent = charged ? threadSeconds() - startedAt : 0;
        next = {};
        lock.lock();

        if (charged) {
            charges_.charge(taken.address, spent, secondsNow());
        }
        if (taken.lane == Lane::stranger) {
            --strangersDecoding_;
        }
        // The map only loses a sender here, so the entry is still there.
        SenderQueue& after = senders_[taken.address];
        after.decoding = false;
        if (!after.waiting.empty()) {
            enterTurnLocked(taken.address, after);  // behind every sender that waited meanwhile
        } else {
            senders_.erase(taken.address);
        }
        wakeLocked();
    }
}

}  // namespace tolvane::remote
