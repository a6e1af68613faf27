// Matroska and WebM. Positions in the segment count from the start of its data.
//
// | element                     | id       | read as                                         |
// |-----------------------------|----------|-------------------------------------------------|
// | EBML header, its DocType    | 1A45DFA3 | "matroska" or "webm"                            |
// |                             | 4282     |                                                 |
// | Segment, its size           | 18538067 | ends at its data + size                         |
// | SeekHead > Seek > SeekPos.  | 114D9B74 | an element starts there; it ends where its own  |
// |                             | 53AC     |   size says (one further SeekHead is followed)  |
// | Info > TimestampScale       | 2AD7B1   | ns a tick, 1000000 when absent                  |
// | Info > Duration (float)     | 4489     | ticks: the length, printed                      |
// | Cues > CuePoint >           | 1C53BB6B | the furthest cluster starts there; it ends      |
// |   CueTrackPositions >       | BB B7    |   where its own size says                       |
// |   CueClusterPosition        | F1       |                                                 |
//
// Placeholders: a size of all ones is unknown. A segment of unknown size, as written where the
// writer cannot seek back, states nothing: its other positions were never filled in either.
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "media/player/stated/ContainerReaders.h"

namespace tolvane::media {
// Internal to this reader; named, as builds may join readers into one unit.
namespace matroska_reader {

constexpr uint32_t kEbml = 0x1A45DFA3;
constexpr uint32_t kDocType = 0x4282;
constexpr uint32_t kSegment = 0x18538067;
constexpr uint32_t kSeekHead = 0x114D9B74;
constexpr uint32_t kSeek = 0x4DBB;
constexpr uint32_t kSeekPosition = 0x53AC;
constexpr uint32_t kInfo = 0x1549A966;
constexpr uint32_t kTimestampScale = 0x2AD7B1;
constexpr uint32_t kDuration = 0x4489;
constexpr uint32_t kCues = 0x1C53BB6B;
constexpr uint32_t kCuePoint = 0xBB;
constexpr uint32_t kCueTrackPositions = 0xB7;
constexpr uint32_t kCueClusterPosition = 0xF1;
constexpr uint32_t kCluster = 0x1F43B675;

constexpr uint64_t kUnknownSize = ~uint64_t{0};
constexpr int kMostTopElements = 64;    // before the first cluster
constexpr int kMostChildren = 1 << 20;  // of one master element read whole
constexpr std::size_t kMostMasterBytes = FileBytes::kMostBytesARead;

// An element's header read from a cursor: its id with the length marker kept, as Matroska's
// own id tables write them, and its size, kUnknownSize for all ones.
struct Element {
    uint32_t id = 0;
    uint64_t size = 0;
};

std::optional<uint64_t> vint(ByteCursor& c, bool keepMarker) {
    const uint8_t first = c.u8();
    if (!c.ok() || first == 0) {
        return std::nullopt;
    }
    const int length = std::countl_zero(first) + 1;
    const uint8_t marker = static_cast<uint8_t>(0x80 >> (length - 1));
    uint64_t value = keepMarker ? first : (first & (marker - 1));
    bool allOnes = (first & (marker - 1)) == marker - 1;
    for (int i = 1; i < length; ++i) {
        const uint8_t next = c.u8();
        allOnes = allOnes && next == 0xFF;
        value = (value << 8) | next;
    }
    if (!c.ok()) {
        return std::nullopt;
    }
    return !keepMarker && allOnes ? kUnknownSize : value;
}

std::optional<Element> element(ByteCursor& c) {
    const auto id = vint(c, true);
    if (!id || *id > 0xFFFFFFFFu) {
        return std::nullopt;
    }
    const auto size = vint(c, false);
    if (!size) {
        return std::nullopt;
    }
    return Element{static_cast<uint32_t>(*id), *size};
}

double floatValue(ByteCursor& c, uint64_t size) {
    if (size == 4) {
        return static_cast<double>(std::bit_cast<float>(static_cast<uint32_t>(c.be(4))));
    }
    if (size == 8) {
        return std::bit_cast<double>(c.be(8));
    }
    c.skip(size);
    return 0;
}

// Calls `child` with each child element in `size` bytes at `data`, and its data.
template <class Child>
void children(const uint8_t* data, std::size_t size, Child child) {
    ByteCursor c(data, size);
    for (int n = 0; n < kMostChildren && c.left() > 0; ++n) {
        const auto found = element(c);
        if (!found || found->size > c.left()) {
            return;
        }
        const auto childSize = static_cast<std::size_t>(found->size);
        child(*found, data + c.at(), childSize);
        c.skip(childSize);
    }
}

// An element placed in the file: where its data starts, 0 when its size is not known.
struct Placed {
    Element element;
    uint64_t dataAt = 0;
};

struct SegmentReader {
    FileBytes& file;
    FileStatement& statement;
    uint64_t dataStart;
    uint64_t scale = 1000000;
    double ticks = 0;
    bool infoRead = false;
    bool cuesRead = false;
    int seekHeadsRead = 0;

    // The element at `at`, which ends where its size says. One whose header lies past the end
    // of the file ends at least a byte past it.
    std::optional<Placed> place(uint64_t at) {
        if (at >= file.size()) {
            statement.reaches(at + 1);
            return std::nullopt;
        }
        const std::vector<uint8_t> bytes = file.read(at, 12);
        ByteCursor c(bytes);
        const auto found = element(c);
        if (!found) {
            return std::nullopt;
        }
        if (found->size >= kNoFileThatLarge) {
            return Placed{*found, 0};
        }
        statement.reaches(at + c.at() + found->size);
        return Placed{*found, at + c.at()};
    }

    // The data of a master element, read whole when it is small enough.
    std::vector<uint8_t> masterData(const Placed& placed) {
        return placed.element.size <= kMostMasterBytes
                   ? file.read(placed.dataAt, static_cast<std::size_t>(placed.element.size))
                   : std::vector<uint8_t>{};
    }

    void readInfo(const Placed& info) {
        infoRead = true;
        const std::vector<uint8_t> bytes = masterData(info);
        children(bytes.data(), bytes.size(), [&](const Element& e, const uint8_t* d, size_t n) {
            ByteCursor c(d, n);
            if (e.id == kTimestampScale && n <= 8) {
                scale = c.be(static_cast<int>(n));
            } else if (e.id == kDuration) {
                ticks = floatValue(c, n);
            }
        });
    }

    void readCues(const Placed& cues) {
        cuesRead = true;
        std::optional<uint64_t> furthest;
        const std::vector<uint8_t> bytes = masterData(cues);
        children(bytes.data(), bytes.size(),
                 [&](const Element& point, const uint8_t* p, size_t pn) {
                     if (point.id != kCuePoint) {
                         return;
                     }
                     children(p, pn, [&](const Element& track, const uint8_t* t, size_t tn) {
                         if (track.id != kCueTrackPositions) {
                             return;
                         }
                         children(t, tn, [&](const Element& e, const uint8_t* d, size_t n) {
                             if (e.id == kCueClusterPosition && n <= 8) {
                                 ByteCursor c(d, n);
                                 const uint64_t position = c.be(static_cast<int>(n));
                                 furthest = furthest ? std::max(*furthest, position) : position;
                             }
                         });
                     });
                 });
        if (furthest && *furthest < kNoFileThatLarge) {
            place(dataStart + *furthest);
        }
    }

    void readSeekHead(const Placed& seekHead) {
        if (++seekHeadsRead > 2) {
            return;
        }
        std::vector<uint64_t> positions;
        const std::vector<uint8_t> bytes = masterData(seekHead);
        children(bytes.data(), bytes.size(), [&](const Element& seek, const uint8_t* s, size_t sn) {
            if (seek.id != kSeek) {
                return;
            }
            children(s, sn, [&](const Element& e, const uint8_t* d, size_t n) {
                if (e.id == kSeekPosition && n <= 8 && positions.size() < 64) {
                    ByteCursor c(d, n);
                    positions.push_back(c.be(static_cast<int>(n)));
                }
            });
        });
        for (const uint64_t position : positions) {
            if (position < kNoFileThatLarge) {
                visit(dataStart + position);
            }
        }
    }

    // The element at `at`, placed, and read when it is one this reader reads.
    std::optional<Placed> visit(uint64_t at) {
        const auto placed = place(at);
        if (!placed || placed->dataAt == 0) {
            return placed;
        }
        if (placed->element.id == kSeekHead) {
            readSeekHead(*placed);
        } else if (placed->element.id == kInfo && !infoRead) {
            readInfo(*placed);
        } else if (placed->element.id == kCues && !cuesRead) {
            readCues(*placed);
        }
        return placed;
    }
};

}  // namespace matroska_reader

std::optional<FileStatement> readMatroska(FileBytes& file) {
    using namespace matroska_reader;
    const std::vector<uint8_t> head = file.read(0, 64);
    ByteCursor c(head);
    const auto ebml = element(c);
    if (!ebml || ebml->id != kEbml || ebml->size > c.left()) {
        return std::nullopt;
    }
    std::string docType;
    children(head.data() + c.at(), static_cast<std::size_t>(ebml->size),
             [&](const Element& e, const uint8_t* d, size_t n) {
                 if (e.id == kDocType) {
                     docType.assign(reinterpret_cast<const char*>(d), n);
                 }
             });
    if (docType != "matroska" && docType != "webm") {
        return std::nullopt;
    }
    FileStatement statement;
    statement.container = "Matroska";
    statement.lengthIsAnEnd = true;
    c.skip(ebml->size);
    const std::vector<uint8_t> segmentHead = file.read(c.at(), 12);
    ByteCursor s(segmentHead);
    const auto segment = element(s);
    if (!segment || segment->id != kSegment || segment->size == kUnknownSize ||
        segment->size >= kNoFileThatLarge) {
        return statement;
    }
    const uint64_t dataStart = c.at() + s.at();
    statement.reaches(dataStart + segment->size);
    SegmentReader reader{file, statement, dataStart};
    uint64_t at = dataStart;
    for (int n = 0; n < kMostTopElements && at < file.size(); ++n) {
        const auto placed = reader.visit(at);
        if (!placed || placed->dataAt == 0 || placed->element.id == kCluster) {
            break;
        }
        at = placed->dataAt + placed->element.size;
    }
    if (reader.ticks > 0 && reader.scale > 0) {
        statement.seconds = reader.ticks * static_cast<double>(reader.scale) / 1e9;
    }
    return statement;
}

}  // namespace tolvane::media
