#include "media/player/FrameProducer.h"

#include <algorithm>
#include <cmath>

namespace tolvane::media {
namespace {
// Frame times come from rational time stamps; this absorbs their rounding.
constexpr double kEpsilon = 1e-6;
// Audio time stamps within this distance of the previous block's end continue it exactly.
constexpr int64_t kAudioJoin = kMixerSampleRate / 50;
}  // namespace

FrameProducer::FrameProducer(MediaDecoder& decoder, double trimStart, double itemDuration)
    : decoder_(decoder), trimStart_(trimStart), duration_(itemDuration) {}

void FrameProducer::start(double itemTime, Direction direction) {
    direction_ = direction;
    done_ = false;
    held_.reset();
    audioNext_.reset();
    videoEnded_ = !decoder_.info().hasVideo;
    backoff_ = 0;
    awaitingPicture_ = false;
    heldAudio_.clear();
    // The sound's lead is measured once, where the medium starts.
    measuringLead_ = !audioLead_ && direction == Direction::forward && itemTime <= 0 &&
                     trimStart_ <= 0 && decoder_.info().frameRate > 0;
    if (direction == Direction::forward) {
        target_ = std::max(0.0, itemTime);
        seeking_ = true;
        seekBack_ = 0;
        seekFrom(trimStart_ + target_);
    } else {
        const double t = std::min(itemTime, duration_);
        cursor_ = t >= duration_ - kEpsilon ? duration_ - kEpsilon : t + kEpsilon;
    }
}

bool FrameProducer::step(ProducerSink& sink) {
    if (done_) {
        return false;
    }
    return direction_ == Direction::forward ? stepForward(sink) : stepBackward(sink);
}

void FrameProducer::seekFrom(double mediaTime) {
    seekPosition_ = std::max(0.0, mediaTime);
    awaitingPicture_ = decoder_.info().hasVideo;
    heldAudio_.clear();
    audioNext_.reset();
    decoder_.seek(seekPosition_);
}

bool FrameProducer::missedTarget(const DecodedFrame& first) {
    // A decoder drops the pictures it cannot rebuild from the keyframe it started at (the B
    // pictures before an open GOP's I picture): when the target was among them, start again
    // from a keyframe further back.
    if (first.pts <= target_ + kEpsilon || seekPosition_ <= 0) {
        return false;
    }
    seekBack_ = seekBack_ == 0 ? 0.5 : 2 * seekBack_;
    seekFrom(trimStart_ + target_ - seekBack_);
    return true;
}

void FrameProducer::end(ProducerSink& sink) {
    done_ = true;
    sink.finish();
}

void FrameProducer::deliverAudio(ProducerSink& sink, AudioChunk chunk) {
    if (measuringLead_) {
        // Sound that starts less than a frame from the first picture starts with it: the
        // distance is an artefact of encoding, and keeping it would leave a gap, or cut
        // samples, wherever the item follows itself.
        measuringLead_ = false;
        const double frame = 1.0 / decoder_.info().frameRate;
        audioLead_ = std::abs(chunk.time) < frame ? -chunk.time : 0.0;
    }
    if (audioLead_ && chunk.time != kUnknownAudioTime) {
        chunk.time += *audioLead_;
    }
    const int64_t count = static_cast<int64_t>(chunk.samples.size()) / kMixerChannels;
    int64_t start = std::llround((chunk.time - trimStart_) * kMixerSampleRate);
    if (chunk.time < 0 && audioNext_) {
        start = *audioNext_;
    }
    if (audioNext_ && std::llabs(start - *audioNext_) <= kAudioJoin) {
        start = *audioNext_;
    }
    audioNext_ = start + count;
    // Keep only the item's range.
    int64_t first = std::max<int64_t>(0, -start);
    int64_t last = count;
    if (std::isfinite(duration_)) {
        const int64_t endSample = std::llround(duration_ * kMixerSampleRate);
        last = std::min<int64_t>(last, endSample - start);
    }
    if (last <= first) {
        return;
    }
    std::vector<float> kept(chunk.samples.begin() + first * kMixerChannels,
                            chunk.samples.begin() + last * kMixerChannels);
    sink.pushAudio(start + first, std::move(kept));
}

bool FrameProducer::stepForward(ProducerSink& sink) {
    // Until the first picture after a start is in, sound waits for it.
    const bool pictures = awaitingPicture_ || seeking_ || sink.wantsPictures();
    switch (decoder_.next(pictures)) {
        case MediaDecoder::Event::video: {
            DecodedFrame frame = decoder_.takeVideo();
            frame.pts -= trimStart_;
            if (awaitingPicture_) {
                if (seeking_ && missedTarget(frame)) {
                    break;
                }
                awaitingPicture_ = false;
                for (AudioChunk& chunk : heldAudio_) {
                    deliverAudio(sink, std::move(chunk));
                }
                heldAudio_.clear();
            }
            if (frame.pts >= duration_ - kEpsilon) {
                videoEnded_ = true;
            } else if (!videoEnded_) {
                if (seeking_ && frame.pts <= target_ + kEpsilon) {
                    held_ = std::move(frame);
                } else {
                    if (seeking_ && held_) {
                        sink.pushFrame(std::move(*held_));
                        held_.reset();
                    }
                    seeking_ = false;
                    sink.pushFrame(std::move(frame));
                }
            }
            break;
        }
        case MediaDecoder::Event::audio:
            // Sound waits for the first picture, which may still send the seek further back.
            if (awaitingPicture_) {
                heldAudio_.push_back(decoder_.takeAudio());
            } else {
                deliverAudio(sink, decoder_.takeAudio());
            }
            break;
        case MediaDecoder::Event::end:
            for (AudioChunk& chunk : heldAudio_) {
                deliverAudio(sink, std::move(chunk));
            }
            heldAudio_.clear();
            if (held_) {
                sink.pushFrame(std::move(*held_));
                held_.reset();
            }
            end(sink);
            return false;
        case MediaDecoder::Event::error:
            done_ = true;
            sink.fail(decoder_.error());
            return false;
    }
    if (videoEnded_ && std::isfinite(duration_)) {
        const bool audioDone =
            !decoder_.info().hasAudio ||
            (audioNext_ && *audioNext_ >= std::llround(duration_ * kMixerSampleRate));
        if (audioDone) {
            if (held_) {
                sink.pushFrame(std::move(*held_));
                held_.reset();
            }
            end(sink);
            return false;
        }
    }
    return true;
}

bool FrameProducer::stepBackward(ProducerSink& sink) {
    if (!decoder_.info().hasVideo) {
        end(sink);
        return false;
    }
    const double mediaTarget = std::max(0.0, trimStart_ + cursor_ - 1e-3 - backoff_);
    decoder_.seek(mediaTarget);
    std::vector<DecodedFrame> stretch;
    bool coversStart = false;
    for (;;) {
        const auto event = decoder_.next();
        if (event == MediaDecoder::Event::error) {
            done_ = true;
            sink.fail(decoder_.error());
            return false;
        }
        if (event == MediaDecoder::Event::end) {
            break;
        }
        if (event != MediaDecoder::Event::video) {
            continue;
        }
        DecodedFrame frame = decoder_.takeVideo();
        frame.pts -= trimStart_;
        if (frame.pts >= cursor_) {
            break;
        }
        if (frame.pts <= kEpsilon) {
            // Only the last frame at or before the item's start is shown.
            stretch.clear();
            coversStart = true;
        } else if (stretch.size() >= kMaxReverseStretch) {
            stretch.erase(stretch.begin());
            coversStart = false;
        }
        stretch.push_back(std::move(frame));
    }
    if (stretch.empty()) {
        if (mediaTarget <= 0) {
            end(sink);
            return false;
        }
        backoff_ += 1.0;
        return true;
    }
    backoff_ = 0;
    cursor_ = stretch.front().pts;
    for (auto it = stretch.rbegin(); it != stretch.rend(); ++it) {
        sink.pushFrame(std::move(*it));
    }
    if (coversStart) {
        end(sink);
        return false;
    }
    return true;
}

}  // namespace tolvane::media
