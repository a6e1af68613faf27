#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "media/player/stated/FileStatement.h"

namespace tolvane::media {

// Whether a medium's file ends before its own structure says it does: a copy that was
// interrupted keeps the sizes and positions its writer put in front (and in its index), and
// plays up to where its data stops. Only the file's bytes, against the sizes it states, or,
// where it states none, its own count of samples against the data read, decide. Where the data
// ends in time is told against a time the file states. Times are seconds on the medium's own
// clock. One thread.
class CutShort {
  public:
    // A count of samples and the data read disagree by a last short block when nothing is
    // wrong; the statement says how long a block may be, and this much more is let pass.
    static constexpr double kCountLeeway = 0.05;

    CutShort() = default;
    // `statedEnd` a time on the medium's clock the file states for the tracks played, printed
    // only; NaN when it states none.
    CutShort(FileStatement stated, double start, double statedEnd);

    // The demuxer jumped: until it reads a packet again, its end of data says nothing.
    void seeked() { readSinceSeek_ = false; }
    // A packet of a played track whose data lasts until `end`.
    void packet(double end);
    // The demuxer found no more data, and the file then holds `fileSize` bytes.
    void ended(uint64_t fileSize);
    // The data was read up to where the medium ends as the player has it, and a player reads
    // no further. Its bytes decide alone: the data may hold a few samples more than counted.
    void reachedItsEnd(uint64_t fileSize);

    // Once the data was seen to end short: where, against what the file states. Kept from then
    // on.
    const std::optional<std::string>& verdict() const { return verdict_; }

    // For a file that cannot be opened at all: the verdict when its bytes end before its
    // structure says, none otherwise.
    static std::optional<std::string> ofUnopened(const FileStatement& stated, uint64_t fileSize);

  private:
    // Whether the bytes end before the structure says, and the verdict given if so.
    bool judgeTheBytes(uint64_t fileSize);

    FileStatement stated_;
    double start_ = 0;
    double statedEnd_ = NAN;
    double dataEnd_ = NAN;  // the furthest any packet read so far reaches
    bool readSinceSeek_ = false;
    std::optional<std::string> verdict_;
};

}  // namespace tolvane::media
