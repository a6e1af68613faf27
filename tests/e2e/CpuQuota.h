#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

namespace tolvane::e2e {

// Holds a running process, all its threads, to a share of one core through a CPU cgroup (v1,
// /sys/fs/cgroup/cpu) of its own: a stand-in for a slower computer, or one busy playing. The
// process goes back to the root group when the quota goes.
class CpuQuota {
  public:
    // `cores` of one core's time, e.g. 0.25; none when the group could not be made (why in
    // `failure`).
    static std::unique_ptr<CpuQuota> hold(pid_t pid, double cores, std::string* failure);
    ~CpuQuota();
    CpuQuota(const CpuQuota&) = delete;
    CpuQuota& operator=(const CpuQuota&) = delete;

  private:
    CpuQuota(pid_t pid, std::string group) : pid_(pid), group_(std::move(group)) {}
    pid_t pid_;
    std::string group_;
};

}  // namespace tolvane::e2e
