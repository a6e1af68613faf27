/*
 * Converts between Recipient values, IPv4 socket addresses and text. Address bytes are copied in
 * network order both ways, while ports pass through htons and ntohs, so a Recipient holds the
 * address as on the wire and the port in host order.
 */
#include "remote/RecipientAddress.h"

#include <arpa/inet.h>

#include <cstring>
#include <string_view>

namespace tolvane::remote {

Recipient makeRecipient(std::string_view host, std::uint16_t port) {
    const std::string text(host);
    // inet_addr gives INADDR_NONE, which is 255.255.255.255, for text it cannot read.
    const in_addr_t address = ::inet_addr(text.c_str());
    sockaddr_in socket{};
    socket.sin_family = AF_INET;
    socket.sin_port = htons(port);
    socket.sin_addr.s_addr = address;
    return recipientFrom(socket);
}

Recipient recipientFrom(const sockaddr_in& address) {
    std::array<std::uint8_t, 4> bytes{};
    std::memcpy(bytes.data(), &address.sin_addr.s_addr, bytes.size());
    return Recipient::make(bytes, ntohs(address.sin_port));
}

sockaddr_in socketAddress(const Recipient& recipient) {
    sockaddr_in socket{};
    socket.sin_family = AF_INET;
    socket.sin_port = htons(recipient.port());
    const auto bytes = recipient.address();
    std::memcpy(&socket.sin_addr.s_addr, bytes.data(), bytes.size());
    return socket;
}

bool isUnusable(const Recipient& recipient) {
    const auto bytes = recipient.address();
    return bytes == std::array<std::uint8_t, 4>{255, 255, 255, 255};
}

std::string describe(const Recipient& recipient) {
    return recipient.host() + ":" + std::to_string(recipient.port());
}

std::size_t RecipientHash::operator()(const Recipient& recipient) const {
    // Hashes the raw bytes of rawValue, with no text formatting.
    return std::hash<std::string_view>()(std::string_view(
        reinterpret_cast<const char*>(recipient.rawValue.data()), recipient.rawValue.size()));
}

}  // namespace tolvane::remote
