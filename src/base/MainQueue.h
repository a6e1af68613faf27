#pragma once

#include <functional>

namespace tolvane::base {

// The queue of the main thread, which owns every show object. Posted work never runs in the
// turn that posts it. The application installs a queue over its event loop; tests install a
// ManualMainQueue.
class MainQueue {
  public:
    using Work = std::function<void()>;

    virtual ~MainQueue() = default;
    virtual void post(Work work) = 0;
    virtual void postAfter(double seconds, Work work) = 0;
    virtual bool isMainThread() const = 0;

    // The process-wide main queue. Installing replaces the previous one (not owned).
    static MainQueue& shared();
    static void install(MainQueue* queue);
};

}  // namespace tolvane::base
