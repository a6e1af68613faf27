/*
 * Starts a private dbus-daemon for one test and learns its address. The daemon writes that address
 * down a pipe, which the child receives as descriptor 3. The constructor records each failure in
 * error_ and returns early, leaving the address empty. The destructor stops the daemon and removes
 * its socket folder.
 */
#include "PrivateBus.h"

#include "ChildLine.h"
#include "base/EndsWithItsStarter.h"
#include "base/LoadedMachineWait.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

extern char** environ;

namespace tolvane::output::testing {

namespace {
constexpr int startTimeoutMilliseconds = tolvane::testing::kLoadedMachineWaitMilliseconds;
constexpr const char* daemon = "/usr/bin/dbus-daemon";
}  // namespace

PrivateBus::PrivateBus() {
    if (::access(daemon, X_OK) != 0) {
        error_ = "dbus-daemon is not installed";
        return;
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "tolvane-bus-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        error_ = "no temporary folder";
        return;
    }
    folder_ = pattern;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        error_ = "pipe failed";
        return;
    }
    // The daemon writes its address to the descriptor it is given.
    constexpr int addressFd = 3;
    // If the pipe's write end already is descriptor 3, a dup2 onto itself would keep close-on-exec
    // set and the daemon would lose it. The write end is therefore moved to a spare descriptor
    // first.
    if (fds[1] == addressFd) {
        const int spare = ::fcntl(fds[1], F_DUPFD_CLOEXEC, addressFd + 1);
        ::close(fds[1]);
        fds[1] = spare;
    }
    std::vector<std::string> arguments = base::testing::endingWithItsStarter({daemon,
                                          "--session",
                                          "--nofork",
                                          "--nopidfile",
                                          "--address=unix:path=" + folder_ + "/bus",
                                          "--print-address=" + std::to_string(addressFd)});
    std::vector<char*> argv;
    for (std::string& a : arguments) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Puts the write end at descriptor 3 in the child, matching --print-address=3.
    posix_spawn_file_actions_adddup2(&actions, fds[1], addressFd);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const int spawned =
        ::posix_spawn(&pid_, arguments[0].c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
        pid_ = -1;
        ::close(fds[0]);
        error_ = "dbus-daemon could not be started";
        return;
    }
    if (const auto line = readFirstLine(fds[0], startTimeoutMilliseconds)) {
        address_ = *line;
    }
    ::close(fds[0]);
    if (address_.empty()) {
        error_ = "dbus-daemon did not report an address";
    }
}

PrivateBus::~PrivateBus() {
    // Asks the daemon to end, then polls up to 50 times at 20 ms, about one second. If it has not
    // ended by then, it is killed and waited for without a limit, so no zombie is left.
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        bool ended = false;
        for (int i = 0; i < 50 && !ended; ++i) {
            ended = ::waitpid(pid_, nullptr, WNOHANG) == pid_;
            if (!ended) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        if (!ended) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    // Runs after the daemon has stopped, so the socket inside the folder is removed with it.
    if (!folder_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }
}

}  // namespace tolvane::output::testing
