#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tolvane::e2e {

// The player program run as a child of the test, with exactly the environment and arguments
// the test gives it; what it prints goes to a log file. It is stopped by its process id, and
// killed with the test process should that die first.
class PlayerProcess {
  public:
    // How the process ended: its exit code, or the signal that ended it.
    struct Ending {
        std::optional<int> exitCode;
        std::optional<int> signal;
    };

    PlayerProcess() = default;
    ~PlayerProcess();
    PlayerProcess(const PlayerProcess&) = delete;
    PlayerProcess& operator=(const PlayerProcess&) = delete;

    // Runs `program` with `arguments` (after argv[0]) and nothing but `environment`, writing
    // its output to `logFile`. Why it could not be started, or an empty string.
    std::string start(const std::filesystem::path& program,
                      const std::vector<std::string>& arguments,
                      const std::vector<std::string>& environment,
                      const std::filesystem::path& logFile);

    pid_t pid() const { return pid_; }
    // True while the process has not ended; notes its ending when it has.
    bool isRunning();
    // How it ended, once it has.
    const std::optional<Ending>& ending() const { return ending_; }

    // Sends `signal` and waits up to `timeout` for the end; kills it when it does not end in
    // time (the ending then says SIGKILL).
    Ending stop(int signal, std::chrono::milliseconds timeout);
    // Waits up to `timeout` for it to end by itself.
    std::optional<Ending> waitForExit(std::chrono::milliseconds timeout);

    // What it has printed so far.
    std::string log() const;

  private:
    void noteStatus(int status);

    pid_t pid_ = -1;
    std::optional<Ending> ending_;
    std::filesystem::path logFile_;
};

}  // namespace tolvane::e2e
