// FLAC: "fLaC" (after an ID3v2 tag some writers put first), then metadata blocks.
//
// | where             | field                                       | read as                  |
// |-------------------|---------------------------------------------|--------------------------|
// | a block's header  | last-block flag (1 bit), type (7), size     | ends at its data + size  |
// |                   |   BE24                                      |                          |
// | STREAMINFO (0)    | max block size BE16 (+2), sample rate (20   | the count of samples the |
// |                   |   bits at +10), total samples (36 bits)     |   sound holds            |
//
// FLAC states no size for its frames: the count is its word on how much sound there is.
// Placeholders: a writer that cannot seek back leaves the total 0.
#include <cstdint>

#include "media/player/stated/ContainerReaders.h"

namespace tolvane::media {
// Internal to this reader; named, as builds may join readers into one unit.
namespace flac_reader {

constexpr int kMostBlocks = 128;  // a handful in any file: information, tags, pictures, padding

}  // namespace flac_reader

std::optional<FileStatement> readFlac(FileBytes& file) {
    using namespace flac_reader;
    uint64_t at = afterId3v2(file, 0);
    const std::vector<uint8_t> magic = file.read(at, 4);
    ByteCursor m(magic);
    if (!m.tagIs("fLaC")) {
        return std::nullopt;
    }
    FileStatement statement;
    statement.container = "FLAC";
    at += 4;
    for (int n = 0; n < kMostBlocks; ++n) {
        const std::vector<uint8_t> block = file.read(at, 4 + 18);
        ByteCursor c(block);
        const uint8_t flagAndType = c.u8();
        const uint64_t size = c.be(3);
        if (!c.ok()) {
            break;
        }
        statement.reaches(at + 4 + size);
        if ((flagAndType & 0x7F) == 0 && size >= 18) {
            c.skip(2);
            const uint64_t largestBlock = c.be(2);
            c.skip(6);
            const uint64_t packed = c.be(8);  // rate 20, channels 3, bits 5, total 36
            const uint64_t rate = packed >> 44;
            const uint64_t total = packed & ((uint64_t{1} << 36) - 1);
            if (c.ok() && rate > 0 && total > 0) {
                statement.samples = total;
                statement.sampleRate = static_cast<double>(rate);
                statement.samplesLeeway = largestBlock;
                statement.seconds = static_cast<double>(total) / static_cast<double>(rate);
            }
        }
        if ((flagAndType & 0x80) != 0) {
            break;
        }
        at += 4 + size;
    }
    return statement;
}

}  // namespace tolvane::media
