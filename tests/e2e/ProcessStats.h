#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/SanitizerBuild.h"

namespace tolvane::e2e {

using base::testing::kSanitizerBuild;

// The resident set of a running process in KiB (VmRSS of /proc/<pid>/status); none when the
// process is gone.
std::optional<long> residentKiB(pid_t pid);

// The highest resident set of a running process so far in KiB (VmHWM); none when it is gone.
std::optional<long> peakResidentKiB(pid_t pid);

// The threads of a running process; none when the process is gone.
std::optional<long> threadCount(pid_t pid);

// The processor time a process has spent so far, user and system together, in seconds
// (utime + stime of /proc/<pid>/stat); none when the process is gone.
std::optional<double> processorSeconds(pid_t pid);

// The processor time of each thread of a running process in clock ticks, user and system
// together, summed over threads of the same name; empty when the process is gone.
std::map<std::string, long> threadTicks(pid_t pid);

// How often each thread of a running process went to sleep waiting for something (voluntary
// context switches), summed over threads of the same name; empty when the process is gone.
std::map<std::string, long> threadWakeUps(pid_t pid);

// How often the main thread of a running process went to sleep waiting for something; none
// when the process is gone.
std::optional<long> mainThreadWakeUps(pid_t pid);

// What a program run to its end took: processor time, user and system, and its peak resident
// set.
struct RunUsage {
    double processorSeconds = 0;
    long peakKiB = 0;
};
// Runs a program (looked up in PATH) with `environment`, or this process's own when none, to
// its end; none when it could not be run or did not exit with status 0.
std::optional<RunUsage> usageOfRun(std::vector<std::string> arguments,
                                   std::optional<std::vector<std::string>> environment = {});

// Runs a program to its end: the processor seconds it spent, user and system together; none
// when it could not be started or did not exit with status 0.
std::optional<double> processorSecondsOfRun(std::vector<std::string> arguments);

}  // namespace tolvane::e2e
