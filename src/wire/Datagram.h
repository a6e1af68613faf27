#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "wire/Bytes.h"
#include "wire/PayloadType.h"

namespace tolvane::wire {

// Every control datagram starts with these bytes, then the format character, the message
// name, one space and the payload up to the end of the datagram.
inline constexpr std::string_view kDatagramPrefix = "Gquorlin";

struct DatagramParts {
    PayloadType format;
    std::string name;  // the raw bytes; a name that is not valid UTF-8 matches no message
    ByteView payload;  // points into the datagram
};

// None when the prefix, a known format character or the space after the name is missing.
// The format character may itself be a space; the separator is searched for after it.
std::optional<DatagramParts> splitDatagram(ByteView datagram);

// "Gquorlin", the format character, the name, one space and the payload.
Bytes makeDatagram(std::string_view name, PayloadType format, ByteView payload);

}  // namespace tolvane::wire
