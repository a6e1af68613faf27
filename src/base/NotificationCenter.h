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

// Token of one observation. Copies share the observation; releasing the last copy removes it,
// on whichever thread that happens. A default-constructed token observes nothing.
class ScopedObserver {
  public:
    ScopedObserver() = default;
    explicit operator bool() const { return static_cast<bool>(observer_); }

    // Ends the observation now for every copy of this token.
    void cancel();

  private:
    friend class NotificationCenter;
    struct Observation;
    explicit ScopedObserver(std::shared_ptr<Observation> o) : observer_(std::move(o)) {}
    std::shared_ptr<Observation> observer_;
};

// Synchronous delivery on the posting thread, in registration order, over a snapshot of the
// observers taken when the post starts; an observer removed during a delivery receives nothing
// after its removal. Thread-safe: observe, post and token release may happen on any thread.
// A handler may observe, post and release tokens re-entrantly. Release does not wait for a
// call already running on another thread; an object destroyed on one thread while another
// thread posts to it should observe with a queue, so its handler runs where it lives.
class NotificationCenter {
  public:
    using Handler = std::function<void(const Notification&)>;

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // Process-wide, made on first use and never destroyed.
    static NotificationCenter& defaultCenter();

    // sender nullptr observes every sender. queue nullptr delivers on the posting thread;
    // otherwise each delivery is posted to that queue (and skipped there if the observation
    // ended in the meantime).
    [[nodiscard]] ScopedObserver observe(std::string name, const void* sender, MainQueue* queue,
                                         Handler handler);
    [[nodiscard]] ScopedObserver observe(std::string name, const void* sender, Handler handler) {
        return observe(std::move(name), sender, nullptr, std::move(handler));
    }

    void post(std::string_view name, const void* sender, std::any userInfo = {});

    // Number of live observations; for tests and diagnostics.
    std::size_t observerCount() const;

  private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
    friend struct ScopedObserver::Observation;
};

}  // namespace tolvane::base
