#include "remote/SenderDecodeQueue.h"

#include <system_error>

#include "base/Log.h"
#include "base/ThreadName.h"

namespace tolvane::remote {

namespace {
// What a waiting datagram costs beyond its bytes (its queue entry), so that even empty
// datagrams count against the total.
constexpr std::size_t kWaitingOverhead = 256;
}  // namespace

std::unique_ptr<SenderDecodeQueue> SenderDecodeQueue::start(Limits limits, Decode decode) {
    std::unique_ptr<SenderDecodeQueue> queue(new SenderDecodeQueue(limits, std::move(decode)));
    try {
        for (std::size_t i = 0; i < limits.workers; ++i) {
            queue->workers_.emplace_back([raw = queue.get()] { raw->work(); });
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
    ready_.notify_all();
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
        turns_.clear();
        waitingBytes_ = 0;
    }
    for (auto& [address, queue] : dropped) {
        for (auto& waiting : queue.datagrams) {
            if (waiting.job.dropped) {
                waiting.job.dropped();
            }
        }
    }
}

bool SenderDecodeQueue::push(wire::ByteView datagram, const state::Recipient& sender) {
    Waiting waiting{wire::Bytes(), sender, {}, datagram.size() + kWaitingOverhead};
    {
        // Cheap refusals first: a flood is not copied only to be dropped.
        std::lock_guard lock(mutex_);
        if (stopping_ || waitingBytes_ + waiting.cost > limits_.totalBytes) {
            return false;
        }
    }
    waiting.datagram.assign(datagram.begin(), datagram.end());
    return admit(std::move(waiting), false);
}

bool SenderDecodeQueue::push(std::size_t bytes, const state::Recipient& sender, Job job) {
    return admit(Waiting{wire::Bytes(), sender, std::move(job), bytes + kWaitingOverhead}, true);
}

bool SenderDecodeQueue::admit(Waiting waiting, bool oversizeAllowed) {
    {
        std::lock_guard lock(mutex_);
        const std::size_t cost = waiting.cost;
        const bool aloneInQueue = oversizeAllowed && waitingBytes_ == 0;
        if (stopping_ || (waitingBytes_ + cost > limits_.totalBytes && !aloneInQueue)) {
            return false;
        }
        const Address address = waiting.sender.address();
        SenderQueue& queue = senders_[address];
        const bool aloneForSender = oversizeAllowed && queue.datagrams.empty();
        if (queue.datagrams.size() >= limits_.perSender ||
            (queue.bytes + cost > limits_.perSenderBytes && !aloneForSender)) {
            if (queue.datagrams.empty() && !queue.decoding) {
                senders_.erase(address);
            }
            return false;
        }
        if (queue.datagrams.empty() && !queue.decoding) {
            turns_.push_back(address);
        }
        queue.datagrams.push_back(std::move(waiting));
        queue.bytes += cost;
        waitingBytes_ += cost;
    }
    ready_.notify_one();
    return true;
}

void SenderDecodeQueue::work() {
    base::setCurrentThreadName("GQuorlin.decode");
    std::unique_lock lock(mutex_);
    for (;;) {
        ready_.wait(lock, [this] { return stopping_ || !turns_.empty(); });
        if (stopping_) {
            return;
        }
        const Address address = turns_.front();
        turns_.pop_front();
        SenderQueue& queue = senders_[address];
        Waiting next = std::move(queue.datagrams.front());
        queue.datagrams.pop_front();
        queue.decoding = true;
        queue.bytes -= next.cost;
        waitingBytes_ -= next.cost;

        lock.unlock();
        if (next.job.run) {
            next.job.run();
        } else {
            decode_(next.datagram, next.sender);
        }
        next = {};
        lock.lock();

        // The map only loses a sender here, so the entry is still there.
        SenderQueue& after = senders_[address];
        after.decoding = false;
        if (!after.datagrams.empty()) {
            turns_.push_back(address);  // behind every sender that waited meanwhile
            ready_.notify_one();
        } else {
            senders_.erase(address);
        }
    }
}

}  // namespace tolvane::remote
