/*
 * Wraps the POSIX calls for one IPv4 UDP socket. open() runs socket, SO_BROADCAST and bind in
 * turn; at the first failure it closes the descriptor and reports the step with its return value
 * and errno. On success it learns the bound port from getsockname. The returned shared_ptr owns
 * the descriptor, which the destructor closes, and sendTo() and receive() never block and report
 * errno rather than throwing.
 */
#include "remote/datagram/DatagramSocket.h"

#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tolvane::remote {

std::variant<std::shared_ptr<DatagramSocket>, DatagramSocket::OpenFailure> DatagramSocket::open(
    std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0) {
        return OpenFailure{Step::create, fd, errno};
    }
    const int on = 1;
    if (const int result = ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
        result != 0) {
        // errno is saved before close(), which may overwrite it.
        const int error = errno;
        ::close(fd);
        return OpenFailure{Step::broadcast, result, error};
    }
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(port);
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    if (const int result = ::bind(fd, reinterpret_cast<const sockaddr*>(&any), sizeof any);
        result != 0) {
        const int error = errno;
        ::close(fd);
        return OpenFailure{Step::bind, result, error};
    }
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
    // The constructor is private, so the pointer is built with new rather than make_shared.
    return std::shared_ptr<DatagramSocket>(new DatagramSocket(fd, ntohs(bound.sin_port)));
}

DatagramSocket::~DatagramSocket() {
    ::close(fd_);
}

int DatagramSocket::sendTo(wire::ByteView datagram, const Recipient& recipient) const {
    const sockaddr_in address = socketAddress(recipient);
    const ssize_t sent =
        ::sendto(fd_, datagram.data(), datagram.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                 reinterpret_cast<const sockaddr*>(&address), sizeof address);
    return sent < 0 ? errno : 0;
}

std::optional<DatagramSocket::Received> DatagramSocket::receive(wire::MutableByteView buffer,
                                                                int& error) const {
    error = 0;
    sockaddr_in sender{};
    socklen_t length = sizeof sender;
    // MSG_TRUNC makes the call report a datagram's full size, so one that did not fit is seen.
    const ssize_t size = ::recvfrom(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT | MSG_TRUNC,
                                    reinterpret_cast<sockaddr*>(&sender), &length);
    if (size < 0) {
        error = errno;
        return std::nullopt;
    }
    // With MSG_TRUNC, a size above the buffer means the tail was lost; such a datagram is dropped
    // with error left at 0.
    if (static_cast<std::size_t>(size) > buffer.size() || length != sizeof sender ||
        sender.sin_family != AF_INET) {
        return std::nullopt;
    }
    return Received{static_cast<std::size_t>(size), recipientFrom(sender)};
}

}  // namespace tolvane::remote
