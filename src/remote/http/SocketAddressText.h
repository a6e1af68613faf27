#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <string>

namespace tolvane::remote {

// The numeric text of an IPv4 or IPv6 socket address ("" for another family or none), with its
// port in `port` when asked.
std::string socketAddressText(const sockaddr* address, std::uint16_t* port = nullptr);

}  // namespace tolvane::remote
