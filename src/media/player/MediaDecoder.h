#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "media/player/DecodedFrame.h"
#include "media/player/MediaInfo.h"
#include "media/player/MediaTypes.h"

struct AVFrame;
struct AVRational;

namespace tolvane::media {

// The time of sound whose packet carried none.
inline constexpr double kUnknownAudioTime = -1;

// Interleaved stereo float samples at the mixer rate, placed at a media time.
struct AudioChunk {
    double time = 0;  // media seconds of the first sample, or kUnknownAudioTime
    std::vector<float> samples;
};

inline constexpr int kMixerSampleRate = 48000;
inline constexpr int kMixerChannels = 2;

// One demuxer with its video and audio decoders. Not thread-safe: one thread drives it, any
// thread may abort() it. Times are media seconds counted from the medium's start.
class MediaDecoder {
  public:
    struct OpenError {
        std::string message;
    };
    using OpenResult = std::variant<std::unique_ptr<MediaDecoder>, OpenError>;

    // Local files are opened through the "file" protocol only, stream URLs only through the
    // network protocols; every blocking call is bounded by `limits`.
    static OpenResult open(const ItemSource& source, const OpenLimits& limits,
                           std::shared_ptr<std::atomic<bool>> abortFlag = nullptr);
    ~MediaDecoder();
    MediaDecoder(const MediaDecoder&) = delete;
    MediaDecoder& operator=(const MediaDecoder&) = delete;

    const MediaInfo& info() const { return info_; }

    // Positions the demuxer at the keyframe at or before `time` and flushes the decoders.
    bool seek(double time);

    enum class Event { video, audio, end, error };
    // Decodes until a picture or a block of samples is ready, the medium ends or fails. With
    // `pictures` false only sound is decoded: the video packets read meanwhile wait, compressed,
    // until pictures are asked for again, their bytes pass kMostHeldVideoBytes or the data ends.
    // Sound read ahead then costs packets rather than decoded pictures.
    Event next(bool pictures = true);
    static constexpr std::size_t kMostHeldVideoBytes = std::size_t{32} << 20;
    DecodedFrame takeVideo() { return std::move(video_); }
    AudioChunk takeAudio() { return std::move(audio_); }
    const std::string& error() const { return error_; }
    // Packets and pictures skipped as damaged so far.
    uint64_t damagedCount() const;
    // Once the video kept losing pictures to damaged data while it played on (PictureLoss):
    // what it lost and why; kept from then on.
    const std::optional<std::string>& keepsLosingPictures() const;
    // Once the data of a file whose bytes end before its structure says was read to its end
    // (CutShort): where it ends, against what the file states; kept from then on. A file that
    // cannot be opened for that reason says so in its open error.
    const std::optional<std::string>& endsShort() const;

    // Makes the blocking call under way, and every later one, return at once.
    void abort();
    // The flag abort() sets, for an owner that must stop the decoder from another thread.
    std::shared_ptr<std::atomic<bool>> abortFlag() const;

  private:
    struct Impl;
    bool isLeadingPicture();
    bool takeDecodedVideo(AVFrame* picture, int64_t ts, AVRational timeBase);
    bool takeDecodedAudio();
    explicit MediaDecoder(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
    MediaInfo info_;
    DecodedFrame video_;
    AudioChunk audio_;
    std::string error_;
};

}  // namespace tolvane::media
