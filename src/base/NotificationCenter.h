#pragma once

#include <any>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tolvane::base {

class MainQueue;

// A unique sender identity for a type, for notifications whose sender is a type rather than
// an object.
template <class T>
const void* typeSender() {
    static const char tag = 0;
    return &tag;
}

struct Notification {
    std::string name;
    const void* object = nullptr;  // the sender; nullptr when posted without one
    std::any userInfo;
};

// Token of one observation. Copies share the observation; releasing the last copy removes it.
// A default-constructed token observes nothing.
class ScopedObserver {
public:
    ScopedObserver() = default;
    explicit operator bool() const { return static_cast<bool>(observer_); }

private:
    friend class NotificationCenter;
    struct Observation;
    explicit ScopedObserver(std::shared_ptr<Observation> o) : observer_(std::move(o)) {}
    std::shared_ptr<Observation> observer_;
};

// Synchronous delivery on the posting thread, in registration order, over a snapshot of the
// observers taken when the post starts; an observer removed during a delivery receives nothing
// after its removal. Thread-safe.
class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    static NotificationCenter& defaultCenter();

    // sender nullptr observes every sender. queue nullptr delivers on the posting thread;
    // otherwise each delivery is posted to that queue.
    [[nodiscard]] ScopedObserver observe(std::string name, const void* sender, MainQueue* queue,
                                         Handler handler);

    void post(std::string_view name, const void* sender, std::any userInfo = {});

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
    friend struct ScopedObserver::Observation;
};

}  // namespace tolvane::base
