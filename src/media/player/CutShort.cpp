/*
 * Works out whether a file's data stops before its own structure says it does. Each packet()
 * pushes the furthest data end outwards, and seeked() marks that end as meaningless until a packet
 * is read again. At the end of data, ended() or reachedItsEnd() first compares the file's byte
 * size with the statement through judgeTheBytes. Only ended() then falls back to comparing the
 * stated sample count with the data read. A verdict is set at most once and is kept from then on.
 */
#include "media/player/CutShort.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <utility>

namespace tolvane::media {
namespace {

constexpr const char* kCutShort = ": the file is cut short";

std::string inBytes(uint64_t fileSize, uint64_t stated) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "Its data ends at %" PRIu64 " of the %" PRIu64 " bytes its structure states%s",
                  fileSize, stated, kCutShort);
    return text;
}

std::string inTime(double dataEnd, double statedEnd) {
    char text[120];
    std::snprintf(text, sizeof text, "Its data ends at %.1f s of its %.1f s%s",
                  std::max(0.0, dataEnd), statedEnd, kCutShort);
    return text;
}

}  // namespace

// A start that is not finite counts as 0. A stated end that is not finite becomes NaN, so an
// infinity is never printed.
CutShort::CutShort(FileStatement stated, double start, double statedEnd)
    : stated_(std::move(stated)),
      start_(std::isfinite(start) ? start : 0),
      statedEnd_(std::isfinite(statedEnd) ? statedEnd : NAN) {}

void CutShort::packet(double end) {
    if (!std::isfinite(end)) {
        return;
    }
    readSinceSeek_ = true;
    // The first packet sets the end outright, since max() with NaN would keep NaN. Later packets
    // only push it further out, even when they arrive out of order.
    dataEnd_ = std::isnan(dataEnd_) ? end : std::max(dataEnd_, end);
}

bool CutShort::judgeTheBytes(uint64_t fileSize) {
    // An end met right after a jump (past the data, or past the end) shows nothing of where the
    // data stops; the next play through finds it.
    if (verdict_ || !readSinceSeek_ || !stated_.cutAt(fileSize)) {
        // Returns whether a verdict exists, so ended() stops before its sample check.
        return verdict_.has_value();
    }
    // The time is told where the file states one the data falls visibly short of.
    const double dataLength = dataEnd_ - start_;
    const double statedLength = statedEnd_ - start_;
    // Example: start 0, data end 41.3, stated end 60 gives a gap of 18.7 ≥ 0.05, so the text reads
    // "Its data ends at 41.3 s of its 60.0 s". When the stated end is NaN, the comparison is false
    // and the byte counts are told instead.
    verdict_ = statedLength - dataLength >= 0.05 ? inTime(dataLength, statedLength)
                                                 : inBytes(fileSize, *stated_.bytes);
    return true;
}

void CutShort::reachedItsEnd(uint64_t fileSize) {
    judgeTheBytes(fileSize);
}

void CutShort::ended(uint64_t fileSize) {
    if (judgeTheBytes(fileSize) || !readSinceSeek_ || !stated_.samples || stated_.sampleRate <= 0) {
        return;
    }
    const double counted = static_cast<double>(*stated_.samples) / stated_.sampleRate;
    const double leeway =
        static_cast<double>(stated_.samplesLeeway) / stated_.sampleRate + kCountLeeway;
    // Example: 441000 samples at 44100 Hz is 10 s. A leeway of 1024 samples gives 0.023 + 0.05 s,
    // so data ending at 9.5 s is judged short.
    if (dataEnd_ - start_ < counted - leeway) {
        verdict_ = inTime(dataEnd_ - start_, counted);
    }
}

// Uses only the statement and the size, because no packet was ever read.
std::optional<std::string> CutShort::ofUnopened(const FileStatement& stated, uint64_t fileSize) {
    return stated.cutAt(fileSize) ? std::optional(inBytes(fileSize, *stated.bytes)) : std::nullopt;
}

}  // namespace tolvane::media
