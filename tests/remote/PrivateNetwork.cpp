#include <errno.h>
#include <gmock/gmock.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

// Every test of this executable runs in a network namespace of its own, where the only
// interface is loopback: a default broadcast or a stray address fails with "Network is
// unreachable" instead of reaching a real network, and each test process has the whole port
// range to itself.

namespace {

bool bringLoopbackUp() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    if (up) {
        request.ifr_flags |= IFF_UP;
        up = ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    }
    ::close(fd);
    return up;
}

// Only "lo" may exist in the namespace.
bool onlyLoopbackExists() {
    struct if_nameindex* names = ::if_nameindex();
    if (!names) {
        return false;
    }
    bool onlyLoopback = true;
    for (const struct if_nameindex* name = names; name->if_index != 0; ++name) {
        onlyLoopback = onlyLoopback && std::strcmp(name->if_name, "lo") == 0;
    }
    ::if_freenameindex(names);
    return onlyLoopback;
}

// Sockets bound to port 0 take their ports from above every fixed port the tests and the player
// they start listen on (all below 49152), so that none takes another's port by chance. The
// range is the namespace's own.
void keepEphemeralPortsAboveFixedOnes() {
    if (std::FILE* range = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "w")) {
        std::fputs("49152 60999", range);
        std::fclose(range);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (::unshare(CLONE_NEWNET) != 0) {
        std::fprintf(stderr,
                     "These tests must run as root: entering a private network namespace "
                     "failed: %s\n",
                     std::strerror(errno));
        return 1;
    }
    if (!bringLoopbackUp()) {
        std::fprintf(stderr, "tests: cannot bring loopback up: %s\n", std::strerror(errno));
        return 1;
    }
    if (!onlyLoopbackExists()) {
        std::fprintf(stderr, "tests: the private network namespace has other interfaces\n");
        return 1;
    }
    keepEphemeralPortsAboveFixedOnes();
    testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
