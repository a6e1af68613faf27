// AIFF and AIFF-C.
//
// | where              | field                                  | read as                      |
// |--------------------|----------------------------------------|------------------------------|
// | 0                  | "FORM"                                 |                              |
// | 4                  | form size, BE32                        | ends at 8 + size             |
// | 8                  | "AIFF" or "AIFC"                       |                              |
// | each chunk from 12 | id, size BE32, data padded to even     | ends at its start + 8 + size |
// | "COMM" + 2         | sample frames BE32 (+2), rate as an    | the length, printed          |
// |                    |   80-bit extended float (+8)           |                              |
// | "SSND"             | its size                               | where the sound ends         |
//
// Placeholders: a writer that cannot seek back leaves the form's, the sound's sizes and the
// frame count 0. A chunk of size 0 ends the walk.
#include <cmath>
#include <cstdint>

#include "media/player/stated/ContainerReaders.h"

namespace tolvane::media {
// Internal to this reader; named, as builds may join readers into one unit.
namespace aiff_reader {

constexpr int kMostChunks = 4096;

// An IEEE 754 80-bit extended number, big-endian; 0 for what is no plain positive rate.
double extended80(ByteCursor& c) {
    const auto exponent = static_cast<int>(c.be(2) & 0x7FFF);
    const uint64_t mantissa = c.be(8);
    if (exponent == 0 || exponent == 0x7FFF || mantissa == 0) {
        return 0;
    }
    return std::ldexp(static_cast<double>(mantissa), exponent - 16383 - 63);
}

}  // namespace aiff_reader

std::optional<FileStatement> readAiff(FileBytes& file) {
    using namespace aiff_reader;
    const std::vector<uint8_t> head = file.read(0, 12);
    ByteCursor c(head);
    const bool form = c.tagIs("FORM");
    const uint64_t formSize = c.be(4);
    const std::string_view kind = c.text(4);
    if (!form || (kind != "AIFF" && kind != "AIFC")) {
        return std::nullopt;
    }
    FileStatement statement;
    statement.container = "AIFF";
    if (!isPlaceholder32(formSize)) {
        statement.reaches(8 + formSize);
    }
    const uint64_t end = isPlaceholder32(formSize) ? file.size() : 8 + formSize;
    uint64_t at = 12;
    for (int chunk = 0; chunk < kMostChunks && at + 8 <= end && at + 8 <= file.size(); ++chunk) {
        const std::vector<uint8_t> bytes = file.read(at, 26);
        ByteCursor k(bytes);
        const std::string_view id = k.text(4);
        const uint64_t size = k.be(4);
        if (id == "COMM") {
            k.skip(2);
            const uint64_t frames = k.be(4);
            k.skip(2);
            const double rate = extended80(k);
            if (k.ok() && frames != 0 && rate > 0) {
                statement.seconds = static_cast<double>(frames) / rate;
            }
        }
        if (isPlaceholder32(size)) {
            break;
        }
        statement.reaches(at + 8 + size);
        at += 8 + size + (size & 1);
    }
    return statement;
}

}  // namespace tolvane::media
