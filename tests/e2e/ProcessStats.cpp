/*
 * Reads figures about running processes and their threads from the text files under /proc, and
 * measures a program run to its end through the resource usage that wait4 reports. The /proc
 * readers return none or an empty map when the files cannot be read, and that is how a process
 * that is gone shows. Figures per thread are grouped by each thread's comm name, so threads that
 * share a name count as one entry.
 */
#include "ProcessStats.h"

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

// The process's own environment, handed to posix_spawnp when no environment is given.
extern char** environ;

namespace tolvane::e2e {

namespace {

// The number a line of a status file of /proc starts with after `key` (with its colon).
std::optional<long> statusNumber(const std::filesystem::path& file, const std::string& key) {
    std::ifstream status(file);
    std::string line;
    while (std::getline(status, line)) {
        // The key includes its colon, so only a line whose field name is exactly the key matches;
        // the first matching line that has a number after it gives the result.
        if (line.starts_with(key)) {
            std::istringstream fields(line.substr(key.size()));
            long number = 0;
            if (fields >> number) {
                return number;
            }
        }
    }
    return std::nullopt;
}

std::optional<long> statusNumber(pid_t pid, const std::string& key) {
    return statusNumber("/proc/" + std::to_string(pid) + "/status", key);
}

// Sums `count` over the threads of `pid` with the same name; `count` is given the folder of
// one thread in /proc.
std::map<std::string, long> sumOverThreads(
    pid_t pid, const std::function<long(const std::filesystem::path&)>& count) {
    std::map<std::string, long> sums;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    // With the error code overload, a missing task folder gives an empty range instead of
    // throwing, so a process that is gone yields an empty map.
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream commFile(task.path() / "comm");
        std::string comm;
        std::getline(commFile, comm);
        // Threads that share a name add up: two threads named worker at 30 and 20 give worker 50.
        sums[comm] += count(task.path());
    }
    return sums;
}

}  // namespace

std::optional<long> residentKiB(pid_t pid) {
    return statusNumber(pid, "VmRSS:");
}

std::optional<long> peakResidentKiB(pid_t pid) {
    return statusNumber(pid, "VmHWM:");
}

std::optional<long> threadCount(pid_t pid) {
    return statusNumber(pid, "Threads:");
}

std::optional<double> processorSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) {
        return std::nullopt;
    }
    // The command name in parentheses may hold spaces; the fields after it are plain numbers.
    const auto nameEnd = text.rfind(')');
    if (nameEnd == std::string::npos) {
        return std::nullopt;
    }
    // rfind finds the last parenthesis, so a name that holds ')' still splits correctly; skipping
    // two characters drops the ')' and the space, which leaves the stream at field 3.
    std::istringstream fields(text.substr(nameEnd + 2));
    std::string field;
    // After the name: state is field 3, utime field 14, stime field 15.
    unsigned long long utime = 0;
    unsigned long long stime = 0;
    // Eleven fields, 3 through 13, are skipped, so the next two reads are utime and stime.
    for (int index = 3; index <= 13; ++index) {
        fields >> field;
    }
    if (!(fields >> utime >> stime)) {
        return std::nullopt;
    }
    // Ticks become seconds through the clock rate: utime 150 and stime 50 at 100 ticks per second
    // give 2.0.
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

std::map<std::string, long> threadTicks(pid_t pid) {
    return sumOverThreads(pid, [](const std::filesystem::path& task) {
        std::ifstream statFile(task / "stat");
        std::string stat((std::istreambuf_iterator<char>(statFile)), {});
        const auto close = stat.rfind(')');
        if (close == std::string::npos) {
            // A thread whose stat cannot be read adds nothing to its name's sum.
            return 0L;
        }
        std::istringstream fields(stat.substr(close + 2));
        std::string field;
        long utime = 0;
        long stime = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i == 14) {
                utime = std::stol(field);
            } else if (i == 15) {
                stime = std::stol(field);
            }
        }
        return utime + stime;
    });
}

std::map<std::string, long> threadWakeUps(pid_t pid) {
    return sumOverThreads(pid, [](const std::filesystem::path& task) {
        return statusNumber(task / "status", "voluntary_ctxt_switches:").value_or(0);
    });
}

std::optional<long> mainThreadWakeUps(pid_t pid) {
    const std::string id = std::to_string(pid);
    // The main thread's task id equals the process id.
    return statusNumber("/proc/" + id + "/task/" + id + "/status", "voluntary_ctxt_switches:");
}

std::optional<RunUsage> usageOfRun(std::vector<std::string> arguments,
                                   std::optional<std::vector<std::string>> environment) {
    std::vector<char*> argv, envp;
    for (auto& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    if (environment) {
        for (auto& variable : *environment) {
            envp.push_back(variable.data());
        }
        envp.push_back(nullptr);
    }
    pid_t pid = 0;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(),
                       environment ? envp.data() : environ) != 0) {
        return std::nullopt;
    }
    int status = 0;
    rusage usage{};
    // wait4 reaps the child and fills in its resource usage; it is called again when a signal
    // interrupts it.
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return std::nullopt;
    }
    const auto seconds = [](const timeval& time) {
        // A timeval of 1 s and 250000 µs gives 1.25 s.
        return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) * 1e-6;
    };
    // On Linux ru_maxrss is in kilobytes, the unit of peakKiB.
    return RunUsage{seconds(usage.ru_utime) + seconds(usage.ru_stime), usage.ru_maxrss};
}

std::optional<double> processorSecondsOfRun(std::vector<std::string> arguments) {
    const auto usage = usageOfRun(std::move(arguments));
    return usage ? std::optional<double>(usage->processorSeconds) : std::nullopt;
}

}  // namespace tolvane::e2e
