#pragma once

#include <sys/types.h>

#include <optional>

namespace tolvane::e2e {

// The resident set of a running process in KiB (VmRSS of /proc/<pid>/status); none when the
// process is gone.
std::optional<long> residentKiB(pid_t pid);

// The processor time a process has spent so far, user and system together, in seconds
// (utime + stime of /proc/<pid>/stat); none when the process is gone.
std::optional<double> processorSeconds(pid_t pid);

}  // namespace tolvane::e2e
