/*
 * Frames and unframes a datagram laid out as a fixed prefix, one format character, a name, a
 * space, and then the payload bytes.
 */
#include "wire/Datagram.h"

#include <algorithm>
#include <cstring>

namespace tolvane::wire {

std::optional<DatagramParts> splitDatagram(ByteView datagram) {
    const std::size_t prefix = kDatagramPrefix.size();
    // Requires at least one byte after the prefix to hold the format character.
    if (datagram.size() <= prefix ||
        !std::equal(kDatagramPrefix.begin(), kDatagramPrefix.end(), datagram.begin())) {
        return std::nullopt;
    }
    const PayloadType format = payloadTypeFromCharacter(datagram[prefix]);
    if (format == PayloadType::none)
        return std::nullopt;
    const auto rest = datagram.subspan(prefix + 1);
    // The first space ends the name, so a name cannot contain a space while the payload may. Both
    // the name and the payload may be empty.
    const auto space = std::find(rest.begin(), rest.end(), std::uint8_t{' '});
    if (space == rest.end())
        return std::nullopt;
    const auto nameLength = static_cast<std::size_t>(space - rest.begin());
    return DatagramParts{format, std::string(rest.begin(), space), rest.subspan(nameLength + 1)};
}

Bytes makeDatagram(std::string_view name, PayloadType format, ByteView payload) {
    const std::size_t prefix = kDatagramPrefix.size();
    Bytes datagram(prefix + 1 + name.size() + 1 + payload.size());
    std::uint8_t* out = datagram.data();
    std::memcpy(out, kDatagramPrefix.data(), prefix);
    // A format that has no character gets a space in its place.
    out[prefix] = static_cast<std::uint8_t>(formatCharacter(format).value_or(' '));
    out += prefix + 1;
    if (!name.empty())
        std::memcpy(out, name.data(), name.size());
    out[name.size()] = ' ';
    out += name.size() + 1;
    if (!payload.empty())
        std::memcpy(out, payload.data(), payload.size());
    return datagram;
}

}  // namespace tolvane::wire
