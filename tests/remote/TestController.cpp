#include "TestController.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

#include "base/coding/Coder.h"
#include "wire/Datagram.h"
#include "wire/GQuorlin.h"

namespace tolvane::remote::testing {

TestController::TestController(std::uint16_t port) : TestController("127.0.0.1", port) {}

TestController::TestController(std::string bindAddress, std::uint16_t port)
    : bindAddress_(std::move(bindAddress)) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // Port 0 lets the system choose a free port.
    sockaddr_in local = socketAddress(makeRecipient(bindAddress_, port));
    // A failed socket or a failed bind throws, so a constructed controller holds a bound socket.
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        throw std::runtime_error("test controller: cannot bind " + bindAddress_);
    }
    // Room for a flood of answers, so the tests count what the node sent, not what fitted.
    const int buffer = 4 << 20;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    // With port 0 the system picks the port, so it is read back here; port() and address() report
    // this value, not the one passed in.
    socklen_t length = sizeof local;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length);
    port_ = ntohs(local.sin_port);
}

TestController::~TestController() {
    ::close(fd_);
}

Recipient TestController::address() const {
    return makeRecipient(bindAddress_, port_);
}

char TestController::send(const wire::Message& message, wire::PayloadType format) {
    auto encoded = wire::GQuorlin::encodePayload(wire::payloadValue(message), format);
    // A failed encoding throws, so a test never goes on as if something was sent.
    if (!encoded) {
        throw std::runtime_error("test controller: cannot encode");
    }
    // The datagram carries the kind's wire name, the format the encoder reports and the encoded
    // bytes; the returned character comes from that same reported format.
    const auto datagram =
        wire::makeDatagram(wire::wireName(message.kind()), encoded->format, encoded->bytes);
    sendRaw(datagram);
    return *wire::formatCharacter(encoded->format);
}

void TestController::sendRaw(wire::ByteView datagram) {
    // The destination does not depend on the address the controller bound.
    const sockaddr_in node = socketAddress(makeRecipient("127.0.0.1", nodePort_));
    // A full socket buffer on loopback makes the send wait instead of losing the datagram.
    ::sendto(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&node),
             sizeof node);
}

std::optional<TestController::Received> TestController::receive(const std::function<void()>& pump,
                                                                std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // 65536 bytes exceed the largest UDP payload, so recv never truncates a datagram.
    wire::Bytes buffer(65536);
    for (;;) {
        if (pump) {
            pump();
        }
        pollfd watched{fd_, POLLIN, 0};
        // Each round polls for only 2 ms, so pump runs between short waits. The deadline is
        // checked after the poll, so even a zero timeout pumps and polls once.
        if (::poll(&watched, 1, 2) > 0) {
            const ssize_t size = ::recv(fd_, buffer.data(), buffer.size(), 0);
            // A failed recv yields no result and no test failure; the loop goes on until the
            // deadline.
            if (size >= 0) {
                const wire::ByteView datagram(buffer.data(), static_cast<std::size_t>(size));
                const auto parts = wire::splitDatagram(datagram);
                // An unsplittable header fails the test and returns at once, without waiting out
                // the timeout.
                if (!parts) {
                    ADD_FAILURE() << "the node sent a datagram without a proper header";
                    return std::nullopt;
                }
                // Message and value are decoded separately from the whole datagram, and each may
                // be empty on its own, so a test can inspect the value tree even when the typed
                // message does not decode.
                return Received{*wire::formatCharacter(parts->format), parts->name,
                                parts->payload.size(), wire::GQuorlin::decodeDatagram(datagram),
                                wire::GQuorlin::decodeDatagramValue(datagram)};
            }
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
    }
}

std::vector<TestController::Received> TestController::receiveAll(const std::function<void()>& pump,
                                                                 std::chrono::milliseconds window) {
    std::vector<Received> all;
    const auto deadline = std::chrono::steady_clock::now() + window;
    for (;;) {
        // The remaining time is cut to whole milliseconds, so less than 1 ms left ends the
        // collection. Each receive waits at most that long, so the call lasts about `window`.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return all;
        }
        if (auto received = receive(pump, left)) {
            all.push_back(std::move(*received));
        }
    }
}

}  // namespace tolvane::remote::testing
