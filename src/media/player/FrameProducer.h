#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "media/player/DecodedFrame.h"
#include "media/player/MediaDecoder.h"
#include "media/player/MediaTypes.h"

namespace tolvane::media {

// Where a producer delivers what it decodes, in item time.
class ProducerSink {
  public:
    virtual ~ProducerSink() = default;
    // Frames come in presentation order for the direction: ascending forward, descending
    // backward.
    virtual void pushFrame(DecodedFrame frame) = 0;
    // Samples at the mixer rate; startSample counts from item time 0.
    virtual void pushAudio(int64_t startSample, std::vector<float> samples) = 0;
    // Whether pictures are wanted now; false while only sound is, so that reading sound ahead
    // decodes no picture before it is due.
    virtual bool wantsPictures() { return true; }
    virtual void finish() = 0;
    virtual void fail(const std::string& message) = 0;
};

// Turns one decoder into the frames of one item (its trimmed range of the medium), starting at
// any item time in either direction. Forward: the keyframe at or before the start is decoded
// and discarded up to the frame that covers the start. Backward: the stretch from the keyframe
// before the cursor up to the cursor is decoded forward and handed out backwards, then the
// next stretch before it. Single-threaded.
class FrameProducer {
  public:
    // itemDuration may be kIndefiniteDuration.
    FrameProducer(MediaDecoder& decoder, double trimStart, double itemDuration);

    void start(double itemTime, Direction direction);
    // One unit of work. False once finish() or fail() was delivered.
    bool step(ProducerSink& sink);

    // Most frames decoded for one backward stretch; a longer group of pictures is handed out
    // in parts, each decoded again from its keyframe.
    static constexpr size_t kMaxReverseStretch = 48;

  private:
    bool stepForward(ProducerSink& sink);
    bool stepBackward(ProducerSink& sink);
    void deliverAudio(ProducerSink& sink, AudioChunk chunk);
    void seekFrom(double mediaTime);
    bool missedTarget(const DecodedFrame& first);
    void end(ProducerSink& sink);

    MediaDecoder& decoder_;
    double trimStart_;
    double duration_;
    Direction direction_ = Direction::forward;
    bool done_ = false;
    // forward
    bool seeking_ = false;
    double target_ = 0;
    std::optional<DecodedFrame> held_;
    bool videoEnded_ = false;
    std::optional<int64_t> audioNext_;
    double seekPosition_ = 0;
    double seekBack_ = 0;
    bool awaitingPicture_ = false;
    std::vector<AudioChunk> heldAudio_;
    // Seconds added to sound times so that the sound starts with the first picture.
    std::optional<double> audioLead_;
    bool measuringLead_ = false;
    // backward
    double cursor_ = 0;  // exclusive upper bound of the next stretch
    double backoff_ = 0;
};

}  // namespace tolvane::media
