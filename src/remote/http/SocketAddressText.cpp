/*
 * Renders an IPv4 or IPv6 socket address as numeric text, with its port in host byte order when
 * asked; a null address or another family gives empty text.
 */
#include "remote/http/SocketAddressText.h"

#include <arpa/inet.h>
#include <netinet/in.h>

namespace tolvane::remote {

std::string socketAddressText(const sockaddr* address, std::uint16_t* port) {
    // Zero-filled, so for another family the empty text comes back and `port` is left untouched.
    char text[INET6_ADDRSTRLEN] = {};
    if (address == nullptr) {
        return {};
    }
    if (address->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
        if (port) {
            *port = ntohs(v4->sin_port);
        }
    } else if (address->sa_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
        ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
        if (port) {
            *port = ntohs(v6->sin6_port);
        }
    }
    return text;
}

}  // namespace tolvane::remote
