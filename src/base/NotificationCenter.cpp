#include "base/NotificationCenter.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "base/MainQueue.h"

namespace tolvane::base {

namespace {
// One registered observer. `removed` is checked right before every delivery so that an
// observer dropped during a post (by its own handler or another one) hears nothing more.
struct Entry {
    std::string name;
    const void* sender = nullptr;
    MainQueue* queue = nullptr;
    NotificationCenter::Handler handler;
    std::uint64_t order = 0;  // registration order
    std::atomic<bool> removed{false};
};

using Entries = std::map<std::uint64_t, std::shared_ptr<Entry>>;  // by registration order

// The observers of one name: those of every sender, and those of each one sender.
struct NameObservers {
    Entries anySender;
    std::unordered_map<const void*, Entries> bySender;

    Entries& of(const void* sender) { return sender ? bySender[sender] : anySender; }
    bool empty() const { return anySender.empty() && bySender.empty(); }
};
}  // namespace

// Observers are indexed by name and sender, so that a post touches only those it reaches and a
// removal only its own entry: a model of many objects, each observing its own sender, is built
// and torn down in time that grows with the number of objects, not with its square.
struct NotificationCenter::Impl {
    mutable std::mutex mutex;
    std::map<std::string, NameObservers, std::less<>> byName;
    std::uint64_t nextOrder = 0;
    std::size_t count = 0;

    void add(const std::shared_ptr<Entry>& entry) {
        std::lock_guard lock(mutex);
        entry->order = nextOrder++;
        auto it = byName.find(entry->name);
        if (it == byName.end()) {
            it = byName.emplace(entry->name, NameObservers{}).first;
        }
        it->second.of(entry->sender).emplace(entry->order, entry);
        ++count;
    }

    void remove(const std::shared_ptr<Entry>& entry) {
        entry->removed.store(true);
        std::lock_guard lock(mutex);
        auto named = byName.find(entry->name);
        if (named == byName.end()) {
            return;
        }
        NameObservers& observers = named->second;
        Entries& entries = observers.of(entry->sender);
        if (entries.erase(entry->order) > 0) {
            --count;
        }
        // Empty buckets go, so that observers of ever new senders leave nothing behind.
        if (entries.empty() && entry->sender) {
            observers.bySender.erase(entry->sender);
        }
        if (observers.empty()) {
            byName.erase(named);
        }
    }

    // The observers a post reaches, in registration order.
    std::vector<std::shared_ptr<Entry>> matching(std::string_view name, const void* sender) const {
        std::vector<std::shared_ptr<Entry>> out;
        std::lock_guard lock(mutex);
        auto named = byName.find(name);
        if (named == byName.end()) {
            return out;
        }
        const NameObservers& observers = named->second;
        const Entries* own = nullptr;
        if (sender) {
            auto found = observers.bySender.find(sender);
            if (found != observers.bySender.end()) {
                own = &found->second;
            }
        }
        auto a = observers.anySender.begin(), aEnd = observers.anySender.end();
        if (!own) {
            for (; a != aEnd; ++a) {
                out.push_back(a->second);
            }
            return out;
        }
        out.reserve(observers.anySender.size() + own->size());
        auto b = own->begin(), bEnd = own->end();
        while (a != aEnd || b != bEnd) {
            if (b == bEnd || (a != aEnd && a->first < b->first)) {
                out.push_back((a++)->second);
            } else {
                out.push_back((b++)->second);
            }
        }
        return out;
    }
};

// Held by every copy of a token; the centre's state is referenced weakly so a token may outlive
// its centre.
struct ScopedObserver::Observation {
    std::weak_ptr<NotificationCenter::Impl> center;
    std::shared_ptr<Entry> entry;

    Observation(std::weak_ptr<NotificationCenter::Impl> c, std::shared_ptr<Entry> e)
        : center(std::move(c)), entry(std::move(e)) {}
    Observation(const Observation&) = delete;
    Observation& operator=(const Observation&) = delete;

    void end() {
        if (entry->removed.load()) {
            return;
        }
        if (auto impl = center.lock()) {
            impl->remove(entry);
        } else {
            entry->removed.store(true);
        }
    }

    // The handler itself goes with the last reference to the entry, which a delivery running
    // on another thread may still hold.
    ~Observation() { end(); }
};

void ScopedObserver::cancel() {
    if (observer_) {
        observer_->end();
    }
}

NotificationCenter::NotificationCenter() : impl_(std::make_shared<Impl>()) {}

NotificationCenter::~NotificationCenter() {
    // Tokens may outlive the centre: mark every observation ended so that queued deliveries
    // are skipped.
    std::lock_guard lock(impl_->mutex);
    auto end = [](Entries& entries) {
        for (auto& [order, entry] : entries) {
            entry->removed.store(true);
        }
    };
    for (auto& [name, observers] : impl_->byName) {
        end(observers.anySender);
        for (auto& [sender, entries] : observers.bySender) {
            end(entries);
        }
    }
    impl_->byName.clear();
    impl_->count = 0;
}

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter* center = new NotificationCenter();
    return *center;
}

ScopedObserver NotificationCenter::observe(std::string name, const void* sender, MainQueue* queue,
                                           Handler handler) {
    auto entry = std::make_shared<Entry>();
    entry->name = std::move(name);
    entry->sender = sender;
    entry->queue = queue;
    entry->handler = std::move(handler);
    impl_->add(entry);
    return ScopedObserver(std::make_shared<ScopedObserver::Observation>(impl_, std::move(entry)));
}

void NotificationCenter::post(std::string_view name, const void* sender, std::any userInfo) {
    const std::vector<std::shared_ptr<Entry>> snapshot = impl_->matching(name, sender);
    if (snapshot.empty()) {
        return;
    }
    Notification notification{std::string(name), sender, std::move(userInfo)};
    for (const auto& entry : snapshot) {
        if (entry->removed.load()) {
            continue;
        }
        if (entry->queue == nullptr) {
            entry->handler(notification);
        } else {
            entry->queue->post([entry, notification] {
                if (!entry->removed.load()) {
                    entry->handler(notification);
                }
            });
        }
    }
}

std::size_t NotificationCenter::observerCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->count;
}

}  // namespace tolvane::base
