// MP3: an ID3v2 tag, then MPEG audio frames; the first may be an Xing or Info frame.
//
// | where                      | field                                 | read as                 |
// |----------------------------|---------------------------------------|-------------------------|
// | "ID3", version, flags      | size: four 7-bit bytes (+6), a footer | ends at 10 + size (+10) |
// |                            |   of 10 when flag 0x10                |                         |
// | the first frame's header   | version, layer III, rate, channels,   | where Xing/Info sits    |
// |                            |   CRC                                 |                         |
// | after the side information | "Xing" or "Info", flags BE32, frames  | the MP3 data, from that |
// |                            |   BE32 (flag 1), bytes BE32 (flag 2)  |   frame on, ends after  |
// |                            |                                       |   that many bytes       |
//
// Placeholders: a count of 0. A writer that cannot seek back writes no such frame, or one of
// zeros.
#include <array>
#include <cstdint>

#include "media/player/stated/ContainerReaders.h"

namespace tolvane::media {
// Internal to this reader; named, as builds may join readers into one unit.
namespace mp3_reader {

constexpr std::size_t kSearchedForAFrame = 4096;

struct FrameHeader {
    bool mpeg1 = false;
    bool mono = false;
    bool crc = false;
    int rate = 0;
};

std::optional<FrameHeader> frameHeader(uint32_t word) {
    if ((word & 0xFFE00000u) != 0xFFE00000u) {
        return std::nullopt;
    }
    const uint32_t version = (word >> 19) & 3;  // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
    const uint32_t layer = (word >> 17) & 3;    // 1: layer III
    const uint32_t bitrate = (word >> 12) & 0xF;
    const uint32_t rateIndex = (word >> 10) & 3;
    if (version == 1 || layer != 1 || bitrate == 0xF || rateIndex == 3) {
        return std::nullopt;
    }
    constexpr std::array<int, 3> kMpeg1Rates = {44100, 48000, 32000};
    const int divisor = version == 3 ? 1 : version == 2 ? 2 : 4;
    FrameHeader header;
    header.mpeg1 = version == 3;
    header.mono = ((word >> 6) & 3) == 3;
    header.crc = ((word >> 16) & 1) == 0;
    header.rate = kMpeg1Rates[rateIndex] / divisor;
    return header;
}

}  // namespace mp3_reader

uint64_t afterId3v2(FileBytes& file, uint64_t offset) {
    const std::vector<uint8_t> head = file.read(offset, 10);
    ByteCursor c(head);
    if (!c.tagIs("ID3")) {
        return offset;
    }
    c.skip(2);
    const uint8_t flags = c.u8();
    uint64_t size = 0;
    for (int i = 0; i < 4; ++i) {
        size = (size << 7) | (c.u8() & 0x7F);
    }
    return c.ok() ? offset + 10 + size + ((flags & 0x10) != 0 ? 10 : 0) : offset;
}

std::optional<FileStatement> readMp3(FileBytes& file) {
    using namespace mp3_reader;
    const uint64_t tagEnd = afterId3v2(file, 0);
    const std::vector<uint8_t> bytes = file.read(tagEnd, kSearchedForAFrame + 200);
    // Some writers pad between the tag and the first frame.
    std::size_t first = 0;
    while (first < bytes.size() && first < kSearchedForAFrame && bytes[first] == 0) {
        ++first;
    }
    ByteCursor c(bytes, first);
    const auto header = frameHeader(static_cast<uint32_t>(c.be(4)));
    if (!header) {
        if (tagEnd == 0) {
            return std::nullopt;
        }
        // A tag that runs past the end of the file, or nothing playable after it.
        FileStatement statement;
        statement.container = "MP3";
        statement.reaches(tagEnd);
        return statement;
    }
    FileStatement statement;
    statement.container = "MP3";
    statement.reaches(tagEnd);
    const std::size_t sideInformation =
        header->mpeg1 ? (header->mono ? 17 : 32) : (header->mono ? 9 : 17);
    c.skip(sideInformation + (header->crc ? 2 : 0));
    const std::string_view tag = c.text(4);
    if (tag != "Xing" && tag != "Info") {
        return statement;
    }
    const uint64_t flags = c.be(4);
    const uint64_t frames = (flags & 1) != 0 ? c.be(4) : 0;
    const uint64_t count = (flags & 2) != 0 ? c.be(4) : 0;
    if (!c.ok()) {
        return statement;
    }
    if (count != 0) {
        statement.reaches(tagEnd + first + count);
    }
    if (frames != 0) {
        const int samplesAFrame = header->mpeg1 ? 1152 : 576;
        statement.seconds = static_cast<double>(frames) * samplesAFrame / header->rate;
    }
    return statement;
}

}  // namespace tolvane::media
