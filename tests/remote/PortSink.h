#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

namespace tolvane::remote::testing {

// Receives whatever is sent to `port` on any loopback address: where the node's answers to the
// forged sources go.
class PortSink {
  public:
    explicit PortSink(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        bound_ = fd_ >= 0 &&
                 ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        // Room for a whole second of answers between two reads (root may pass the limit).
        const int room = 16 << 20;
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &room, sizeof room);
        const timeval wait{0, 50'000};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    }
    ~PortSink() { ::close(fd_); }
    bool bound() const { return bound_; }

    // Reads until 50 ms pass with nothing; adds the datagrams' payload bytes.
    void drain() {
        char buffer[65536];
        for (;;) {
            const auto got = ::recv(fd_, buffer, sizeof buffer, 0);
            if (got < 0) {
                return;
            }
            bytes += static_cast<std::size_t>(got);
            ++datagrams;
        }
    }

    std::size_t bytes = 0;
    std::size_t datagrams = 0;

  private:
    int fd_;
    bool bound_ = false;
};

}  // namespace tolvane::remote::testing
