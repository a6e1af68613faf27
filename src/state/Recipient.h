#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace tolvane::state {

// A peer's IPv4 socket address in the 16-byte form of a socket address record: length 16,
// family 2, the port in network order, the four address bytes, eight zero bytes.
struct Recipient {
    std::array<std::uint8_t, 16> rawValue{};

    // The address record of this address and port (port in host order).
    static Recipient make(std::array<std::uint8_t, 4> address, std::uint16_t port);

    // The port in host order, read from bytes 2 and 3.
    std::uint16_t port() const;
    std::array<std::uint8_t, 4> address() const;
    // "a.b.c.d" of bytes 4 to 7.
    std::string host() const;

    bool operator==(const Recipient&) const = default;
};

}  // namespace tolvane::state
