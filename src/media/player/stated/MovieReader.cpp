// MP4, MOV, M4A, 3GP: boxes of a size and a type, and the sample tables of a movie box.
//
// | box                       | field                                 | read as                   |
// |---------------------------|---------------------------------------|---------------------------|
// | every top-level box       | size BE32, type; size 1: BE64 after   | ends at its start + size  |
// |                           |   the type; size 0: to the file's end |   (0 states nothing)      |
// | moov > mvhd               | time scale, duration (v0 BE32, v1     | the length, printed       |
// |                           |   BE64)                               |                           |
// | moov > trak > mdia > minf | stco (BE32) or co64 (BE64): where     | the furthest chunk's      |
// |   > stbl                  |   each chunk starts                   |   samples end there plus  |
// |                           | stsc: first chunk, samples a chunk    |   their sizes             |
// |                           | stsz: one size, or a size a sample;   |                           |
// |                           |   stz2: sizes of 4, 8 or 16 bits      |                           |
//
// A fragmented movie's sample tables are empty; its fragments are boxes of their own.
// Placeholders: a duration of all ones is unknown. A box smaller than its header ends the walk.
#include <cstdint>
#include <vector>

#include "media/player/stated/ContainerReaders.h"

namespace tolvane::media {
// Internal to this reader; named, as builds may join readers into one unit.
namespace movie_reader {

constexpr int kMostTopBoxes = 1 << 20;
constexpr int kMostBoxesInside = 4096;
constexpr int kMostTracks = 64;
constexpr int kDeepest = 6;

bool isTopLevelType(std::string_view type) {
    for (const char* known : {"ftyp", "moov", "mdat", "free", "skip", "wide", "pnot", "styp"}) {
        if (type == known) {
            return true;
        }
    }
    return false;
}

struct Box {
    std::string_view type;
    const uint8_t* data = nullptr;  // past its header
    std::size_t size = 0;
};

// The boxes inside `size` bytes at `data`, as far as they lie in them.
std::vector<Box> boxesIn(const uint8_t* data, std::size_t size) {
    std::vector<Box> boxes;
    ByteCursor c(data, size);
    while (c.left() >= 8 && boxes.size() < kMostBoxesInside) {
        const std::size_t start = c.at();
        uint64_t boxSize = c.be(4);
        const std::string_view type = c.text(4);
        if (boxSize == 1) {
            boxSize = c.be(8);
        } else if (boxSize == 0) {
            boxSize = size - start;
        }
        const std::size_t header = c.at() - start;
        if (!c.ok() || boxSize < header || boxSize - header > c.left()) {
            break;
        }
        boxes.push_back({type, data + c.at(), static_cast<std::size_t>(boxSize - header)});
        c.skip(boxSize - header);
    }
    return boxes;
}

const Box* child(const std::vector<Box>& boxes, std::string_view type) {
    for (const Box& box : boxes) {
        if (box.type == type) {
            return &box;
        }
    }
    return nullptr;
}

// The box at the end of `path` under `box`, e.g. {"mdia", "minf", "stbl"}.
std::optional<Box> descend(Box box, std::initializer_list<std::string_view> path) {
    int depth = 0;
    for (const std::string_view type : path) {
        if (++depth > kDeepest) {
            return std::nullopt;
        }
        const std::vector<Box> inside = boxesIn(box.data, box.size);
        const Box* next = child(inside, type);
        if (next == nullptr) {
            return std::nullopt;
        }
        box = *next;
    }
    return box;
}

// Where the samples of a track's furthest chunk end; none when its tables do not tell.
std::optional<uint64_t> furthestSampleEnd(const Box& sampleTable) {
    const std::vector<Box> tables = boxesIn(sampleTable.data, sampleTable.size);
    const Box* offsets32 = child(tables, "stco");
    const Box* offsets64 = child(tables, "co64");
    const Box* offsets = offsets32 != nullptr ? offsets32 : offsets64;
    const Box* chunks = child(tables, "stsc");
    const Box* sizes = child(tables, "stsz");
    const Box* compactSizes = child(tables, "stz2");
    if (offsets == nullptr || chunks == nullptr || (sizes == nullptr && compactSizes == nullptr)) {
        return std::nullopt;
    }
    // The chunk that starts furthest into the file, numbered from 1.
    ByteCursor o(offsets->data, offsets->size, 4);
    const uint64_t chunkCount = o.be(4);
    const int width = offsets == offsets32 ? 4 : 8;
    if (!o.ok() || chunkCount == 0 || chunkCount > o.left() / static_cast<unsigned>(width)) {
        return std::nullopt;
    }
    uint64_t furthest = 0, furthestChunk = 0;
    for (uint64_t i = 1; i <= chunkCount; ++i) {
        const uint64_t offset = o.be(width);
        if (offset >= furthest) {
            furthest = offset;
            furthestChunk = i;
        }
    }
    // Its first sample and its count of samples, from the runs of chunks alike.
    ByteCursor s(chunks->data, chunks->size, 4);
    const uint64_t runs = s.be(4);
    if (!s.ok() || runs == 0 || runs > s.left() / 12) {
        return std::nullopt;
    }
    uint64_t firstSample = 0, samplesInChunk = 0, runFirstChunk = 0, runSamples = 0;
    for (uint64_t run = 0; run < runs; ++run) {
        const uint64_t first = s.be(4);
        const uint64_t perChunk = s.be(4);
        s.skip(4);
        if (first > furthestChunk) {
            break;
        }
        if (run > 0) {
            firstSample += (first - runFirstChunk) * runSamples;
        }
        runFirstChunk = first;
        runSamples = perChunk;
    }
    if (runFirstChunk == 0 || runFirstChunk > furthestChunk) {
        return std::nullopt;
    }
    firstSample += (furthestChunk - runFirstChunk) * runSamples;
    samplesInChunk = runSamples;
    // The sizes of those samples.
    uint64_t bytes = 0;
    if (sizes != nullptr) {
        ByteCursor z(sizes->data, sizes->size, 4);
        const uint64_t common = z.be(4);
        const uint64_t count = z.be(4);
        if (!z.ok() || firstSample + samplesInChunk > count) {
            return std::nullopt;
        }
        if (common != 0) {
            bytes = common * samplesInChunk;
        } else {
            z.skip(firstSample * 4);
            for (uint64_t i = 0; i < samplesInChunk && z.ok(); ++i) {
                bytes += z.be(4);
            }
        }
        if (!z.ok()) {
            return std::nullopt;
        }
    } else {
        ByteCursor z(compactSizes->data, compactSizes->size, 4);
        z.skip(3);
        const uint64_t bits = z.u8();
        const uint64_t count = z.be(4);
        if (!z.ok() || (bits != 4 && bits != 8 && bits != 16) ||
            firstSample + samplesInChunk > count) {
            return std::nullopt;
        }
        for (uint64_t i = firstSample; i < firstSample + samplesInChunk && z.ok(); ++i) {
            if (bits == 4) {
                ByteCursor at(compactSizes->data, compactSizes->size, 12 + i / 2);
                const uint8_t pair = at.u8();
                bytes += i % 2 == 0 ? pair >> 4 : pair & 0xF;
                if (!at.ok()) {
                    return std::nullopt;
                }
            } else {
                ByteCursor at(compactSizes->data, compactSizes->size, 12 + i * (bits / 8));
                bytes += at.be(static_cast<int>(bits / 8));
                if (!at.ok()) {
                    return std::nullopt;
                }
            }
        }
    }
    return furthest + bytes;
}

void readMovieBox(const std::vector<uint8_t>& movie, FileStatement& statement) {
    const std::vector<Box> inside = boxesIn(movie.data(), movie.size());
    if (const Box* header = child(inside, "mvhd")) {
        ByteCursor c(header->data, header->size);
        const uint8_t version = c.u8();
        c.skip(3 + (version == 1 ? 16 : 8));
        const uint64_t scale = c.be(4);
        const uint64_t duration = c.be(version == 1 ? 8 : 4);
        const uint64_t unknown = version == 1 ? ~uint64_t{0} : 0xFFFFFFFFu;
        if (c.ok() && scale > 0 && duration > 0 && duration != unknown) {
            statement.seconds = static_cast<double>(duration) / static_cast<double>(scale);
        }
    }
    int tracks = 0;
    for (const Box& box : inside) {
        if (box.type != "trak" || ++tracks > kMostTracks) {
            continue;
        }
        if (const auto table = descend(box, {"mdia", "minf", "stbl"})) {
            if (const auto end = furthestSampleEnd(*table); end && *end < kNoFileThatLarge) {
                statement.reaches(*end);
            }
        }
    }
}

}  // namespace movie_reader

std::optional<FileStatement> readMovie(FileBytes& file) {
    using namespace movie_reader;
    const std::vector<uint8_t> head = file.read(0, 8);
    ByteCursor h(head);
    h.skip(4);
    if (!isTopLevelType(h.text(4))) {
        return std::nullopt;
    }
    FileStatement statement;
    statement.container = "MP4";
    statement.lengthIsAnEnd = true;
    uint64_t at = 0;
    for (int n = 0; n < kMostTopBoxes && at + 8 <= file.size(); ++n) {
        const std::vector<uint8_t> header = file.read(at, 16);
        ByteCursor c(header);
        uint64_t size = c.be(4);
        const std::string_view type = c.text(4);
        const bool large = size == 1;
        if (large) {
            size = c.be(8);
        }
        const uint64_t headerSize = large ? 16 : 8;
        if (!c.ok() || size == 0 || size < headerSize || size >= kNoFileThatLarge) {
            break;  // to the end of the file, or no size a box could have
        }
        statement.reaches(at + size);
        if (type == "moov" && at + size <= file.size() && size <= FileBytes::kMostBytesARead) {
            const std::vector<uint8_t> movie =
                file.read(at + headerSize, static_cast<std::size_t>(size - headerSize));
            readMovieBox(movie, statement);
        }
        at += size;
    }
    return statement;
}

}  // namespace tolvane::media
