#pragma once

#include <memory>
#include <thread>

namespace tolvane::output {

// Lets go of large records on a thread of its own: freeing a show's record of many megabytes
// holds the thread that drops the last reference for a good part of a second, during which the
// main thread would answer nobody. One release at a time; the next, and the end, wait for it.
class AsideRelease {
  public:
    AsideRelease() = default;
    ~AsideRelease();
    AsideRelease(const AsideRelease&) = delete;
    AsideRelease& operator=(const AsideRelease&) = delete;

    void drop(std::shared_ptr<const void> held);

  private:
    std::thread thread_;
};

}  // namespace tolvane::output
