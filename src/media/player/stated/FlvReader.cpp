// FLV: its header, then tags; the script tag "onMetaData" holds an AMF0 array of values.
//
// | where                 | field                                  | read as                     |
// |-----------------------|----------------------------------------|-----------------------------|
// | 0                     | "FLV", version 1                       |                             |
// | 5                     | header size BE32                       | the first tag follows it,   |
// |                       |                                        |   after a BE32 size         |
// | a tag                 | type (18: script), data size BE24,     | ends at its data + size     |
// |                       |   7 bytes of time and stream           |                             |
// | "onMetaData" array    | "filesize" (number)                    | the file ends there         |
// |                       | "duration" (number, s)                 | the length, printed         |
//
// Placeholders: a writer that cannot seek back leaves both numbers 0; a number that is no
// whole count of bytes below kNoFileThatLarge is none either.
#include <bit>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "media/player/stated/ContainerReaders.h"

namespace tolvane::media {
// Internal to this reader; named, as builds may join readers into one unit.
namespace flv_reader {

constexpr int kDeepest = 8;
constexpr int kMostValues = 1 << 16;

struct Metadata {
    double fileSize = 0;
    double duration = 0;
};

double number(ByteCursor& c) {
    return std::bit_cast<double>(c.be(8));
}

// Skips one AMF0 value of type `type`, read before it; false where it cannot be read.
bool skipValue(ByteCursor& c, uint8_t type, int depth, int& values);

bool skipProperties(ByteCursor& c, int depth, int& values, bool ecma) {
    if (ecma) {
        c.skip(4);  // a count that writers fill in loosely: the end marker ends it
    }
    while (c.ok() && ++values < kMostValues) {
        const uint64_t keyLength = c.be(2);
        c.skip(keyLength);
        const uint8_t type = c.u8();
        if (keyLength == 0 && type == 9) {
            return c.ok();
        }
        if (!skipValue(c, type, depth + 1, values)) {
            return false;
        }
    }
    return false;
}

bool skipValue(ByteCursor& c, uint8_t type, int depth, int& values) {
    if (depth > kDeepest) {
        return false;
    }
    switch (type) {
        case 0:  // number
            c.skip(8);
            break;
        case 1:  // boolean
            c.skip(1);
            break;
        case 2:  // string
            c.skip(c.be(2));
            break;
        case 3:  // object
            return skipProperties(c, depth, values, false);
        case 8:  // ECMA array
            return skipProperties(c, depth, values, true);
        case 10: {  // strict array
            const uint64_t count = c.be(4);
            for (uint64_t i = 0; i < count && c.ok(); ++i) {
                if (++values > kMostValues || !skipValue(c, c.u8(), depth + 1, values)) {
                    return false;
                }
            }
            break;
        }
        case 11:  // date
            c.skip(10);
            break;
        case 12:  // long string
            c.skip(c.be(4));
            break;
        case 5:  // null
        case 6:  // undefined
            break;
        default:
            return false;
    }
    return c.ok();
}

Metadata readMetadata(const std::vector<uint8_t>& script) {
    Metadata metadata;
    ByteCursor c(script);
    if (c.u8() != 2 || c.text(c.be(2)) != "onMetaData") {
        return metadata;
    }
    const uint8_t type = c.u8();
    if (type != 8 && type != 3) {
        return metadata;
    }
    if (type == 8) {
        c.skip(4);
    }
    int values = 0;
    while (c.ok() && ++values < kMostValues) {
        const std::string_view key = c.text(c.be(2));
        const uint8_t valueType = c.u8();
        if (key.empty() && valueType == 9) {
            break;
        }
        if (valueType == 0 && (key == "filesize" || key == "duration")) {
            (key == "filesize" ? metadata.fileSize : metadata.duration) = number(c);
        } else if (!skipValue(c, valueType, 1, values)) {
            break;
        }
    }
    return metadata;
}

}  // namespace flv_reader

std::optional<FileStatement> readFlv(FileBytes& file) {
    using namespace flv_reader;
    const std::vector<uint8_t> head = file.read(0, 9);
    ByteCursor c(head);
    if (!c.tagIs("FLV") || c.u8() != 1) {
        return std::nullopt;
    }
    c.skip(1);
    const uint64_t headerSize = c.be(4);
    FileStatement statement;
    statement.container = "FLV";
    if (!c.ok() || headerSize < 9 || headerSize > 1024) {
        return statement;
    }
    const uint64_t tagAt = headerSize + 4;
    const std::vector<uint8_t> tagHeader = file.read(tagAt, 11);
    ByteCursor t(tagHeader);
    const uint8_t type = t.u8() & 0x1F;
    const uint64_t dataSize = t.be(3);
    if (!t.ok()) {
        return statement;
    }
    statement.reaches(tagAt + 11 + dataSize);
    if (type != 18) {
        return statement;
    }
    const Metadata metadata =
        readMetadata(file.read(tagAt + 11, static_cast<std::size_t>(dataSize)));
    const double size = metadata.fileSize;
    if (size > 0 && size < static_cast<double>(kNoFileThatLarge) && size == std::floor(size)) {
        statement.reaches(static_cast<uint64_t>(size));
    }
    if (metadata.duration > 0 && std::isfinite(metadata.duration)) {
        statement.seconds = metadata.duration;
    }
    return statement;
}

}  // namespace tolvane::media
