#pragma once

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/udp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "remote/RecipientAddress.h"
#include "wire/Datagram.h"
#include "wire/GQuorlin.h"
#include "wire/Message.h"

namespace tolvane::remote::testing {

// Sends `datagram` to 127.0.0.1:`port` with a source address of the caller's choosing, through
// a raw socket: the kernel gives an ordinary socket its own source address instead.
inline void sendForged(const Recipient& source, std::uint16_t port, const wire::Bytes& datagram) {
    const int fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_RAW);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    wire::Bytes packet(sizeof(iphdr) + sizeof(udphdr) + datagram.size());
    auto* ip = reinterpret_cast<iphdr*>(packet.data());
    ip->version = 4;
    ip->ihl = 5;
    ip->ttl = 64;
    ip->protocol = IPPROTO_UDP;
    ip->tot_len = htons(static_cast<std::uint16_t>(packet.size()));
    ip->saddr = socketAddress(source).sin_addr.s_addr;
    ip->daddr = htonl(INADDR_LOOPBACK);
    auto* udp = reinterpret_cast<udphdr*>(packet.data() + sizeof(iphdr));
    udp->source = htons(source.port());
    udp->dest = htons(port);
    udp->len = htons(static_cast<std::uint16_t>(sizeof(udphdr) + datagram.size()));
    udp->check = 0;  // none: allowed over IPv4
    std::memcpy(packet.data() + sizeof(iphdr) + sizeof(udphdr), datagram.data(), datagram.size());
    const sockaddr_in to = socketAddress(makeRecipient("127.0.0.1", port));
    const auto sent = ::sendto(fd, packet.data(), packet.size(), 0,
                               reinterpret_cast<const sockaddr*>(&to), sizeof to);
    ::close(fd);
    ASSERT_EQ(sent, static_cast<ssize_t>(packet.size())) << std::strerror(errno);
}

// The datagram a controller sends for `message`, in plain JSON.
inline wire::Bytes encoded(const wire::Message& message) {
    auto payload =
        wire::GQuorlin::encodePayload(wire::payloadValue(message), wire::PayloadType::json);
    return wire::makeDatagram(wire::wireName(message.kind()), payload->format, payload->bytes);
}

}  // namespace tolvane::remote::testing
