#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "state/Recipient.h"

namespace tolvane::remote {

using state::Recipient;

// The address of `host` read by the classic dotted-decimal parser (inet_addr) with `port`.
// Text that does not parse, IPv6 text among it, gives 255.255.255.255, whose messages the node
// ignores.
Recipient makeRecipient(std::string_view host, std::uint16_t port);

Recipient recipientFrom(const sockaddr_in& address);
sockaddr_in socketAddress(const Recipient& recipient);

// A sender whose address is 255.255.255.255 has no usable IPv4 address.
bool isUnusable(const Recipient& recipient);

// "host:port"
std::string describe(const Recipient& recipient);

struct RecipientHash {
    std::size_t operator()(const Recipient& recipient) const;
};

}  // namespace tolvane::remote
