/*
 * Runs a private pulseaudio process for tests. start() makes a temporary folder and spawns the
 * server with that folder as its home, runtime folder and working directory. The server's output
 * goes to server.log in the folder, and start() then polls the server's Unix socket until a
 * connection succeeds. stop() ends the process by signal and removes the folder; the destructor
 * calls it, and log() reads the captured output for failure messages. folder_ and pid_ are the
 * shared state, with -1 in pid_ meaning there is no process to signal or reap.
 */
#include "media/audio/PrivateSoundServer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "base/EndsWithItsStarter.h"
#include "base/LoadedMachineWait.h"

extern char** environ;

namespace tolvane::media::audio {
namespace {

using namespace std::chrono_literals;

// Starting takes well under a second; the margin is for a loaded machine.
constexpr auto kStartTimeout = tolvane::testing::kLoadedMachineWait;
constexpr auto kStopTimeout = 5s;

// The caller's environment without anything that would point the server at the user's
// configuration, runtime folder or another server.
std::vector<std::string> serverEnvironment(const std::filesystem::path& folder) {
    std::vector<std::string> env;
    // environ is null-terminated; every entry dropped by prefix is replaced by the HOME and
    // XDG_RUNTIME_DIR pushed below, both naming the private folder.
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        if (text.starts_with("HOME=") || text.starts_with("XDG_") || text.starts_with("PULSE_")) {
            continue;
        }
        env.emplace_back(text);
    }
    env.push_back("HOME=" + folder.string());
    env.push_back("XDG_RUNTIME_DIR=" + folder.string());
    return env;
}

// The pointers aim into the strings of `texts`, so those must outlive the result and stay
// unchanged; the trailing nullptr ends the array as argv and envp require.
std::vector<char*> pointersTo(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

PrivateSoundServer::~PrivateSoundServer() {
    stop();
}

std::string PrivateSoundServer::start() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tolvane-pa-XXXXXX").string();
    // mkdtemp overwrites the trailing XXXXXX in place, so afterwards pattern names the folder it
    // created.
    if (mkdtemp(pattern.data()) == nullptr) {
        return "cannot make a temporary folder: " + std::string(std::strerror(errno));
    }
    folder_ = pattern;
    // sun_path must also hold the terminating NUL, so a path as long as the array cannot fit;
    // accepts() copies size()+1 bytes on the strength of this check.
    if (socketPath().string().size() >= sizeof(sockaddr_un::sun_path)) {
        return "temporary folder path too long for a socket: " + folder_.string();
    }

    std::vector<std::string> args = base::testing::endingWithItsStarter({
        "pulseaudio",
        "-n",
        "--daemonize=no",
        "--exit-idle-time=-1",
        "--disallow-exit",
        "--realtime=no",
        "--high-priority=no",
        "--log-target=stderr",
        "-L",
        "module-native-protocol-unix socket=" + socketPath().string() + " auth-anonymous=1",
        "-L",
        "module-null-sink sink_name=test format=float32le rate=" + std::to_string(kSampleRate) +
            " channels=" + std::to_string(kChannels),
    });
    std::vector<std::string> env = serverEnvironment(folder_);
    std::vector<char*> argv = pointersTo(args);
    std::vector<char*> envp = pointersTo(env);

    const std::string logPath = (folder_ / "server.log").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // This runs after the open above, so stderr is duplicated from the log file and both streams
    // land in server.log.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawn_file_actions_addchdir_np(&actions, folder_.c_str());
    const int spawned =
        posix_spawn(&pid_, args[0].c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error number instead of setting errno, hence strerror(spawned).
    if (spawned != 0) {
        pid_ = -1;
        return "cannot run pulseaudio (" + std::string(std::strerror(spawned)) +
               "); scripts/install-deps.sh installs it";
    }

    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    while (!accepts()) {
        int status = 0;
        // A child that already exited is reaped here and pid_ cleared, so stop() will not signal a
        // pid that may be reused; the folder is still removed by stop().
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return "pulseaudio exited while starting:\n" + log();
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return "pulseaudio did not open its socket in time:\n" + log();
        }
        std::this_thread::sleep_for(20ms);
    }
    return {};
}

void PrivateSoundServer::stop() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + kStopTimeout;
        int status = 0;
        // waitpid returns 0 while the child still runs; after 5 s a SIGKILL and a blocking wait
        // reap it. A -1 return also ends the loop.
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(10ms);
        }
        pid_ = -1;
    }
    if (!folder_.empty()) {
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing, which matters because the
        // destructor calls stop().
        std::filesystem::remove_all(folder_, ignored);
        folder_.clear();
    }
}

std::string PrivateSoundServer::log() const {
    std::ifstream in(folder_ / "server.log");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool PrivateSoundServer::accepts() const {
    // SOCK_CLOEXEC keeps this probe descriptor out of any child spawned meanwhile; connect
    // succeeds only once the server listens on the path.
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = socketPath().string();
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const bool connected =
        connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    close(fd);
    return connected;
}

}  // namespace tolvane::media::audio
