#pragma once

#include <cmath>
#include <optional>
#include <string>

namespace tolvane::media {

// Whether a medium's data ends well before the length its container states: a file whose
// copy was interrupted keeps an index at its front that promises all of it, and plays up to
// where its data stops. Times are seconds on the medium's own clock. One thread.
class CutShort {
  public:
    // Stated lengths and the data disagree by a picture or a block of sound when nothing is
    // wrong (an encoder's start-up delay, times rounded to the container's units, a last
    // picture that carries no duration); a second is far more than that and far less than an
    // interrupted copy loses. Clips of a picture every few seconds get two pictures' worth.
    static constexpr double kLeeway = 1.0;
    static constexpr double kLeewayPictures = 2.0;

    CutShort() = default;
    // `start` and `statedEnd` as the container gives them, `statedEnd` for the streams whose
    // packets are told; a NaN `statedEnd` (a live stream, a length guessed from the bit rate)
    // is never judged. `frameRate` 0 when unknown.
    CutShort(double start, double statedEnd, double frameRate);

    // The demuxer jumped: until it reads a packet again, its end of data says nothing.
    void seeked() { readSinceSeek_ = false; }
    // A packet whose data lasts until `end`: of a stream the stated length covers.
    void packet(double end);
    // The demuxer found no more data.
    void ended();

    // Once the data was seen to end short: where, against the stated length. Kept from then on.
    const std::optional<std::string>& verdict() const { return verdict_; }

  private:
    double start_ = 0;
    double statedEnd_ = NAN;
    double leeway_ = kLeeway;
    double dataEnd_ = NAN;  // the furthest any packet read so far reaches
    bool readSinceSeek_ = false;
    std::optional<std::string> verdict_;
};

}  // namespace tolvane::media
