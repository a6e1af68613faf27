// ASF: WMA and WMV. Objects of a GUID and a LE64 size.
//
// | object                        | field                          | read as                     |
// |-------------------------------|--------------------------------|-----------------------------|
// | Header (3026B275-...)         | size (written by any writer)   | ends at 0 + size            |
// | > File Properties (8CABDCA1-) | file size LE64 (+40)           | the file ends there         |
// |                               | play duration LE64, 100 ns     | less the preroll: the       |
// |                               |   (+64); preroll LE64, ms (+80)|   length, printed           |
// |                               | flags LE32 (+88), bit 0        | broadcast: nothing stated   |
// | Data (3626B275-...), after    | size                           | ends at its start + size    |
// |   the header                  |                                |                             |
//
// Placeholders: a writer that cannot seek back sets the broadcast flag, and leaves the file
// size 0 and the data object no larger than its own header.
#include <array>
#include <cstdint>
#include <cstring>

#include "media/player/stated/ContainerReaders.h"

namespace tolvane::media {
// Internal to this reader; named, as builds may join readers into one unit.
namespace asf_reader {

using Guid = std::array<uint8_t, 16>;
constexpr Guid kHeader = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                          0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
constexpr Guid kFileProperties = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                  0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
constexpr Guid kData = {0x36, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                        0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
constexpr uint64_t kObjectHeader = 24;
constexpr uint64_t kDataObjectHeader = 50;
constexpr int kMostHeaderObjects = 1024;

bool guidIs(ByteCursor& c, const Guid& guid) {
    const std::string_view read = c.text(16);
    return read.size() == 16 && std::memcmp(read.data(), guid.data(), 16) == 0;
}

}  // namespace asf_reader

std::optional<FileStatement> readAsf(FileBytes& file) {
    using namespace asf_reader;
    const std::vector<uint8_t> head = file.read(0, 30);
    ByteCursor c(head);
    if (!guidIs(c, kHeader)) {
        return std::nullopt;
    }
    FileStatement statement;
    statement.container = "ASF";
    const uint64_t headerSize = c.le(8);
    const uint64_t objects = c.le(4);
    if (!c.ok() || headerSize < 30 || headerSize >= kNoFileThatLarge) {
        return statement;
    }
    statement.reaches(headerSize);
    std::optional<uint64_t> fileSize;
    bool broadcast = true;
    uint64_t at = 30;
    for (uint64_t n = 0; n < objects && n < kMostHeaderObjects && at + kObjectHeader <= headerSize;
         ++n) {
        const std::vector<uint8_t> object = file.read(at, 92);
        ByteCursor o(object);
        const bool properties = guidIs(o, kFileProperties);
        const uint64_t size = o.le(8);
        if (!o.ok() || size < kObjectHeader || size > headerSize - at) {
            break;
        }
        if (properties) {
            o.skip(16);
            const uint64_t statedSize = o.le(8);
            o.skip(16);
            const uint64_t playDuration = o.le(8);
            o.skip(8);
            const uint64_t preroll = o.le(8);
            const uint64_t flags = o.le(4);
            if (o.ok()) {
                broadcast = (flags & 1) != 0;
                if (statedSize != 0 && statedSize < kNoFileThatLarge) {
                    fileSize = statedSize;
                }
                const double seconds =
                    static_cast<double>(playDuration) / 1e7 - static_cast<double>(preroll) / 1e3;
                if (!broadcast && playDuration != 0 && seconds > 0) {
                    statement.seconds = seconds;
                }
            }
        }
        at += size;
    }
    if (broadcast) {
        return statement;
    }
    if (fileSize) {
        statement.reaches(*fileSize);
    }
    const std::vector<uint8_t> data = file.read(headerSize, kObjectHeader);
    ByteCursor d(data);
    const bool isData = guidIs(d, kData);
    const uint64_t dataSize = d.le(8);
    if (d.ok() && isData && dataSize > kDataObjectHeader && dataSize < kNoFileThatLarge) {
        statement.reaches(headerSize + dataSize);
    }
    return statement;
}

}  // namespace tolvane::media
