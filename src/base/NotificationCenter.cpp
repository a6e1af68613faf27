#include "base/NotificationCenter.h"

#include <algorithm>
#include <atomic>
#include <mutex>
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
    std::atomic<bool> removed{false};

    bool matches(std::string_view postedName, const void* postedSender) const {
        return name == postedName && (sender == nullptr || sender == postedSender);
    }
};
}  // namespace

struct NotificationCenter::Impl {
    mutable std::mutex mutex;
    std::vector<std::shared_ptr<Entry>> entries;  // registration order

    void remove(const std::shared_ptr<Entry>& entry) {
        entry->removed.store(true);
        std::lock_guard lock(mutex);
        auto it = std::find(entries.begin(), entries.end(), entry);
        if (it != entries.end()) {
            entries.erase(it);
        }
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
    for (auto& entry : impl_->entries) {
        entry->removed.store(true);
    }
    impl_->entries.clear();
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
    {
        std::lock_guard lock(impl_->mutex);
        impl_->entries.push_back(entry);
    }
    return ScopedObserver(std::make_shared<ScopedObserver::Observation>(impl_, std::move(entry)));
}

void NotificationCenter::post(std::string_view name, const void* sender, std::any userInfo) {
    std::vector<std::shared_ptr<Entry>> snapshot;
    {
        std::lock_guard lock(impl_->mutex);
        for (const auto& entry : impl_->entries) {
            if (entry->matches(name, sender)) {
                snapshot.push_back(entry);
            }
        }
    }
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
    return impl_->entries.size();
}

}  // namespace tolvane::base
