#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "media/player/stated/FileBytes.h"

namespace tolvane::media {

// What a file's own structure says of how much of it there is, read from its bytes by the
// reader of its container. FFmpeg's lengths are no witness: it drops sizes that run past the
// end of the file, rebuilds lengths from the data there is, and fills in what a file leaves
// open while probing.
struct FileStatement {
    // The container the reader took the file for; empty when no reader knows it (Ogg, MPEG
    // transport and program streams, NUT, raw streams), which then states nothing.
    std::string container;
    // Where the bytes its sizes and positions place end: a whole file holds at least this many.
    std::optional<uint64_t> bytes;
    // Where a format states no size, a count of its own: the samples of its sound.
    std::optional<uint64_t> samples;
    double sampleRate = 0;
    uint64_t samplesLeeway = 0;  // a last block may be short of its full count
    // A length the file states itself, in seconds, for the report only; NaN when none. From
    // the clock's zero where `lengthIsAnEnd` (Matroska's and a movie's), else from its start.
    double seconds = NAN;
    bool lengthIsAnEnd = false;

    // Whether `fileSize` bytes are fewer than the structure places.
    bool cutAt(uint64_t fileSize) const { return bytes && *bytes > fileSize; }
    // Makes `end` part of what the bytes are said to reach.
    void reaches(uint64_t end) { bytes = bytes ? std::max(*bytes, end) : end; }
};

// The statement of a file, by the first reader that knows its container.
FileStatement readFileStatement(FileBytes& file);
// The same, opening `path`; a statement of nothing when it cannot be opened.
FileStatement readFileStatement(const std::string& path);

}  // namespace tolvane::media
