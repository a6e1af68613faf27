#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "remote/RecipientAddress.h"
#include "wire/Bytes.h"

namespace tolvane::remote {

// One non-blocking IPv4 UDP socket with broadcast enabled, bound on all local addresses.
// Closed when the last owner lets go, so a send in flight keeps it open.
class DatagramSocket {
  public:
    enum class Step { create, broadcast, bind };
    struct OpenFailure {
        Step step;
        int result;  // what the failing call returned
        int error;   // errno
    };

    // No SO_REUSEADDR: a second process on the same port must fail to bind, not share it.
    static std::variant<std::shared_ptr<DatagramSocket>, OpenFailure> open(std::uint16_t port);

    ~DatagramSocket();
    DatagramSocket(const DatagramSocket&) = delete;
    DatagramSocket& operator=(const DatagramSocket&) = delete;

    int descriptor() const { return fd_; }
    // The port actually bound (the kernel's choice when opened on port 0).
    std::uint16_t localPort() const { return localPort_; }

    // Sends without waiting; 0 or the errno of the failure.
    int sendTo(wire::ByteView datagram, const Recipient& recipient) const;

    struct Received {
        std::size_t size;  // bytes placed at the start of the buffer
        Recipient sender;
    };
    // Reads one waiting datagram into `buffer`. None with `error` set when the read failed
    // (EAGAIN: nothing waits); none with `error` 0 when a datagram was read and discarded
    // because it had no IPv4 sender or did not fit.
    std::optional<Received> receive(wire::MutableByteView buffer, int& error) const;

  private:
    DatagramSocket(int fd, std::uint16_t localPort) : fd_(fd), localPort_(localPort) {}

    int fd_;
    std::uint16_t localPort_;
};

}  // namespace tolvane::remote
