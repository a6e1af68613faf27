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
    std::lock_guard lock(mutex_);
    senders_.clear();
    turns_.clear();
    waitingBytes_ = 0;
}

bool SenderDecodeQueue::push(wire::ByteView datagram, const state::Recipient& sender) {
    {
        std::lock_guard lock(mutex_);
        const std::size_t cost = datagram.size() + kWaitingOverhead;
        if (stopping_ || waitingBytes_ + cost > limits_.totalBytes) {
            return false;
        }
        const Address address = sender.address();
        SenderQueue& queue = senders_[address];
        if (queue.datagrams.size() >= limits_.perSender ||
            queue.bytes + cost > limits_.perSenderBytes) {
            return false;
        }
        if (queue.datagrams.empty() && !queue.decoding) {
            turns_.push_back(address);
        }
        queue.datagrams.push_back(Waiting{wire::Bytes(datagram.begin(), datagram.end()), sender});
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
        const std::size_t cost = next.datagram.size() + kWaitingOverhead;
        queue.bytes -= cost;
        waitingBytes_ -= cost;

        lock.unlock();
        decode_(next.datagram, next.sender);
        next.datagram = {};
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
