#pragma once

#include <cstdio>
#include <string>

#include "wire/Datagram.h"
#include "wire/compression/BufferCodec.h"

namespace tolvane::remote::testing {

// A set-state datagram of this JSON list, packed with LZMA.
inline wire::Bytes lzmaSetState(const std::string& list) {
    const wire::Bytes document(list.begin(), list.end());
    wire::Bytes packed(document.size());
    packed.resize(wire::encodeBuffer(packed, document, wire::Algorithm::lzma));
    return wire::makeDatagram("set-state", wire::PayloadType::jsonLZMA, packed);
}

// A datagram of under 1 KB that decompresses to 200,000 small list items: costly records.
inline wire::Bytes recordBomb() {
    std::string list = "[";
    for (int i = 0; i < 200'000; ++i) {
        list += i ? R"(,{"ids":{},"state":{}})" : R"({"ids":{},"state":{}})";
    }
    list += "]";
    return lzmaSetState(list);
}

// A set-state datagram of about 40 KB that reads as 640,000 empty layers one level down: close
// to all a datagram may decode to, so each costs its decoder a good part of a second. It names
// no node, so nothing is applied.
inline wire::Bytes emptyLayersBomb() {
    std::string list = R"([{"ids":{},"state":{"layers":{)";
    char name[16];
    for (int i = 0; i < 640'000; ++i) {
        // Names of one width pack far tighter than plain counting.
        std::snprintf(name, sizeof name, "%s\"L%06d\":{}", i ? "," : "", i);
        list += name;
    }
    list += "}}}]";
    return lzmaSetState(list);
}

}  // namespace tolvane::remote::testing
