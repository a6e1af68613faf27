#pragma once

#include <string>

#include "wire/Datagram.h"
#include "wire/compression/BufferCodec.h"

namespace tolvane::remote::testing {

// A datagram of under 1 KB that decompresses to 200,000 small list items: costly records.
inline wire::Bytes recordBomb() {
    std::string list = "[";
    for (int i = 0; i < 200'000; ++i) {
        list += i ? R"(,{"ids":{},"state":{}})" : R"({"ids":{},"state":{}})";
    }
    list += "]";
    const wire::Bytes document(list.begin(), list.end());
    wire::Bytes packed(document.size());
    packed.resize(wire::encodeBuffer(packed, document, wire::Algorithm::lzma));
    return wire::makeDatagram("set-state", wire::PayloadType::jsonLZMA, packed);
}

}  // namespace tolvane::remote::testing
