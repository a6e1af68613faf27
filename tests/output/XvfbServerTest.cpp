// The private X server a test starts ends with the test program, also when that program dies
// without running destructors (a sanitizer's abort, a crash): otherwise every such death
// leaves a server running for good.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "XvfbServer.h"

namespace tolvane::output::testing {
namespace {

// Gone, or a zombie that nobody reaped yet: either way it no longer runs.
bool stillRuns(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pidField, name, state;
    return stat >> pidField >> name >> state && state != "Z";
}

TEST(XvfbServerTest, EndsWithATestProgramThatDiesWithoutCleaningUp) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t program = ::fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
        ::close(fds[0]);
        const auto* server = new XvfbServer("320x240x24");  // never destroyed
        const pid_t pid = server->displayName().empty() ? -1 : server->pid();
        const bool written = ::write(fds[1], &pid, sizeof pid) == sizeof pid;
        ::_exit(written ? 0 : 1);
    }
    ::close(fds[1]);
    pid_t server = -1;
    const bool read = ::read(fds[0], &server, sizeof server) == sizeof server;
    ::close(fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(program, &status, 0), program);
    ASSERT_TRUE(read && server > 0) << "the X server did not start";

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (stillRuns(server) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const bool outlived = stillRuns(server);
    if (outlived) {
        ::kill(server, SIGKILL);
    }
    EXPECT_FALSE(outlived) << "the X server outlived the program that started it";
}

}  // namespace
}  // namespace tolvane::output::testing
