/*
 * Builds and reads the 16-byte IPv4 address record. make writes length, family, the port high byte
 * first and the address, and leaves the last eight bytes zero; the readers take the same bytes
 * back.
 */
#include "state/Recipient.h"

namespace tolvane::state {

namespace {
constexpr std::uint8_t kRecordLength = 16;
constexpr std::uint8_t kFamilyIPv4 = 2;
}  // namespace

Recipient Recipient::make(std::array<std::uint8_t, 4> address, std::uint16_t port) {
    Recipient r;
    r.rawValue[0] = kRecordLength;
    r.rawValue[1] = kFamilyIPv4;
    r.rawValue[2] = static_cast<std::uint8_t>(port >> 8);
    r.rawValue[3] = static_cast<std::uint8_t>(port & 0xff);
    for (std::size_t i = 0; i < 4; ++i) {
        r.rawValue[4 + i] = address[i];
    }
    return r;
}

std::uint16_t Recipient::port() const {
    // Reassembles the port high byte first, so bytes 0x1f and 0x90 give 8080.
    return static_cast<std::uint16_t>((rawValue[2] << 8) | rawValue[3]);
}

std::array<std::uint8_t, 4> Recipient::address() const {
    return {rawValue[4], rawValue[5], rawValue[6], rawValue[7]};
}

std::string Recipient::host() const {
    std::string text;
    for (std::size_t i = 4; i < 8; ++i) {
        if (i > 4) {
            text += '.';
        }
        text += std::to_string(rawValue[i]);
    }
    return text;
}

}  // namespace tolvane::state
