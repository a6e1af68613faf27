#pragma once

#include <atomic>
#include <memory>
#include <utility>

namespace tolvane::model {

// A record held by value, whose copies share one immutable instance until one of them is
// changed (copy on write). A show's record of a slide and of each of its layers is held by the
// stored state, the show's composition record, the slide and the layer: sharing keeps one
// instance of each, not four.
//
// Copies may live on different threads; each is changed only by its own holder, and a change
// copies the instance first unless this copy is its only holder.
template <class T>
class SharedRecord {
  public:
    SharedRecord() = default;
    SharedRecord(const T& record) : instance_(std::make_shared<T>(record)) {}
    SharedRecord(T&& record) : instance_(std::make_shared<T>(std::move(record))) {}

    // A default-constructed record is the empty record.
    const T& get() const { return instance_ ? *instance_ : empty(); }
    const T& operator*() const { return get(); }
    const T* operator->() const { return &get(); }
    operator const T&() const { return get(); }

    // The record to change, no longer shared with any other copy.
    T& edit() {
        if (!instance_) {
            instance_ = std::make_shared<T>();
        } else if (instance_.use_count() > 1) {
            instance_ = std::make_shared<T>(*instance_);
        } else {
            // The last other holder may have let go on another thread: its reads come first.
            std::atomic_thread_fence(std::memory_order_acquire);
        }
        return *instance_;
    }

    // Whether another copy holds this instance too.
    bool isShared() const { return instance_ && instance_.use_count() > 1; }

    // Whether both copies hold the very same instance.
    bool sharesWith(const SharedRecord& other) const { return instance_ == other.instance_; }

    // The record's own merge; merging a record into a copy of itself changes nothing, so the
    // instance stays shared.
    void coalesce(const SharedRecord& newer) {
        if (!sharesWith(newer)) {
            edit().coalesce(newer.get());
        }
    }
    void coalesce(const T& newer) { edit().coalesce(newer); }

    friend bool operator==(const SharedRecord& a, const SharedRecord& b) {
        return a.sharesWith(b) || a.get() == b.get();
    }
    friend bool operator==(const SharedRecord& a, const T& b) { return a.get() == b; }

  private:
    static const T& empty() {
        static const T record{};
        return record;
    }

    std::shared_ptr<T> instance_;
};

}  // namespace tolvane::model
