/*
 * Puts a running process into a CPU cgroup v1 group of its own, named from this process's pid and
 * the target's, with a quota per 100 ms period. hold builds the group and moves the process in;
 * the destructor moves it back to the root group and removes the directory.
 */
#include "CpuQuota.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace tolvane::e2e {

namespace {

constexpr const char* kCpuRoot = "/sys/fs/cgroup/cpu";
constexpr long kPeriodMicroseconds = 100'000;

// True only if opening, writing and flushing all succeeded; the flush makes a value the kernel
// refuses show up in the stream's state before it is read.
bool writeFile(const std::string& path, const std::string& text) {
    std::ofstream file(path);
    file << text << std::flush;
    return static_cast<bool>(file);
}

}  // namespace

std::unique_ptr<CpuQuota> CpuQuota::hold(pid_t pid, double cores, std::string* failure) {
    const std::string group = std::string(kCpuRoot) + "/tolvane-quota-" +
                              std::to_string(::getpid()) + "-" + std::to_string(pid);
    // A group already there under the same name is reused rather than treated as a failure.
    if (::mkdir(group.c_str(), 0755) != 0 && errno != EEXIST) {
        *failure = "cannot make " + group + ": " + std::strerror(errno);
        return nullptr;
    }
    // Made before the writes so that, when one fails and null is returned, its destructor still
    // runs and takes the group away.
    std::unique_ptr<CpuQuota> quota(new CpuQuota(pid, group));
    // Truncated microseconds of each 100000 us period: 0.25 cores gives 25000, 0.5 gives 50000.
    const auto quotaMicroseconds = static_cast<long>(cores * kPeriodMicroseconds);
    // cgroup.procs moves every thread of the process; tasks would move one.
    if (!writeFile(group + "/cpu.cfs_period_us", std::to_string(kPeriodMicroseconds)) ||
        !writeFile(group + "/cpu.cfs_quota_us", std::to_string(quotaMicroseconds)) ||
        !writeFile(group + "/cgroup.procs", std::to_string(pid))) {
        *failure = "cannot set the quota in " + group;
        return nullptr;
    }
    return quota;
}

CpuQuota::~CpuQuota() {
    // The process leaves the group first, since a cgroup directory that still holds a process
    // cannot be removed.
    writeFile(std::string(kCpuRoot) + "/cgroup.procs", std::to_string(pid_));
    ::rmdir(group_.c_str());
}

}  // namespace tolvane::e2e
