#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <net/if.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "PlayerFixture.h"
#include "base/Clock.h"
#include "media/audio/MonitorRecorder.h"

// What the other end-to-end tests stand on: the world the test makes around the player is
// private, up, and torn down again.

extern char** environ;

namespace tolvane::e2e {
namespace {

// The exit status of a program run without a shell, its output dropped; -1 when it did not
// run or did not exit.
int exitStatusOf(std::vector<std::string> arguments) {
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return -1;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> interfaceNames() {
    std::vector<std::string> names;
    if (struct if_nameindex* list = ::if_nameindex()) {
        for (const struct if_nameindex* entry = list; entry->if_index != 0; ++entry) {
            names.emplace_back(entry->if_name);
        }
        ::if_freenameindex(list);
    }
    return names;
}

// The errno of one broadcast-enabled UDP send to `address`, or 0 when it went out.
int sendError(const char* address, std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    ::inet_pton(AF_INET, address, &to.sin_addr);
    const char byte = 0;
    const bool sent =
        ::sendto(fd, &byte, 1, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 1;
    const int error = sent ? 0 : errno;
    ::close(fd);
    return error;
}

// The inode of a process's network namespace.
ino_t networkNamespaceOf(const std::string& process) {
    struct stat status {};
    return ::stat(("/proc/" + process + "/ns/net").c_str(), &status) == 0 ? status.st_ino : 0;
}

using HarnessTest = PlayerFixture;

TEST_F(HarnessTest, OnlyLoopbackIsReachable) {
    EXPECT_THAT(interfaceNames(), ::testing::ElementsAre("lo"));
    EXPECT_EQ(sendError("255.255.255.255", kControlPort), ENETUNREACH);
    EXPECT_EQ(sendError("192.0.2.1", kControlPort), ENETUNREACH);
    EXPECT_EQ(sendError("127.0.0.1", controller_.port()), 0);
}

TEST_F(HarnessTest, ServersAnswerInsideTheNamespace) {
    EXPECT_EQ(exitStatusOf({"xrandr", "--display", xvfb_->displayName(), "--listmonitors"}), 0);
    EXPECT_EQ(exitStatusOf({"dbus-send", "--bus=" + bus_.address(), "--print-reply",
                            "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                            "org.freedesktop.DBus.GetId"}),
              0);
    media::audio::MonitorRecorder recorder(base::MonotonicClock::shared());
    EXPECT_EQ(recorder.start(sound_.address(), "test"), "");
    recorder.stop();
}

TEST_F(HarnessTest, PlayerRunsInTheTestsNamespaceAndIsStoppedByItsProcessId) {
    ASSERT_EQ(startPlayer(), "");
    ASSERT_TRUE(scanForAnnouncement()) << "the player never answered a scan on loopback";
    const pid_t pid = player_.pid();
    EXPECT_EQ(networkNamespaceOf(std::to_string(pid)), networkNamespaceOf("self"));

    const auto ending = player_.stop(SIGTERM, kStopTimeout);
    EXPECT_NE(ending.signal, std::optional<int>(SIGKILL)) << "it had to be killed";
    EXPECT_EQ(::kill(pid, 0), -1) << "the process is still there";
}

}  // namespace
}  // namespace tolvane::e2e
