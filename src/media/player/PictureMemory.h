#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <vector>

namespace tolvane::media {

// What one output plays, as far as decoded picture memory goes.
struct PlayingOutput {
    int width = 0;  // the output's pixels
    int height = 0;
    bool playsVideo = false;  // a clip, a stream or a live input, not only stills

    bool operator==(const PlayingOutput&) const = default;
};

// How much decoded picture memory the process holds for what its outputs play.
struct PictureMemory {
    // Idle picture blocks the decoders' pool keeps for the next clip: the first pictures of a
    // clip at each video output's size; none while no output plays video.
    std::size_t poolIdleBytes = 0;
    // The most pictures one item's decode queue holds while its sound is decoded ahead: as many
    // as kQueueBytes of pictures at the largest video output's size, within bounds.
    std::size_t queuedPictures = 0;
    // At most this many idle blocks stay, whatever their size, within poolIdleBytes:
    // kIdlePictures for each video output. A clip smaller than its output, or 4:2:0 rather
    // than the 4:2:2 poolIdleBytes allows for, keeps its own pictures' worth, not the output's.
    std::size_t poolIdlePictures = 0;

    bool operator==(const PictureMemory&) const = default;

    // Bytes of one decoded picture per output pixel (8-bit 4:2:2, or 4:2:0 a little deeper):
    // pictures are about the size of the output that shows them.
    static constexpr std::size_t kBytesPerPixel = 2;
    // Pictures of a clip's start: the decode queue's lead and the decoder's references.
    static constexpr std::size_t kIdlePictures = 8;
    static constexpr std::size_t kQueueBytes = std::size_t{96} << 20;
    static constexpr std::size_t kFewestQueued = 16;
    static constexpr std::size_t kMostQueued = 32;

    static PictureMemory forOutputs(const std::vector<PlayingOutput>& outputs);

    // Threads for decoding a video stream of `width` x `height` pictures on a machine with
    // `hardwareThreads`. Each frame thread holds a picture of its own, and two decode a 1080p
    // stream at several times its rate; larger pictures take up to kMostDecoderThreads. A 4K
    // 10-bit picture is 24 MiB, held by every thread of the playing item's decoder and of the
    // one waiting to take over from it (a loop's next turn): a fourth thread decoded 4K HEVC
    // no faster on a busy four-core machine and held two more of them.
    static int decoderThreads(int width, int height, unsigned hardwareThreads);
    static constexpr int kFullHdDecoderThreads = 2;
    static constexpr int kMostDecoderThreads = 3;
    static constexpr long kFullHdPixels = 1920L * 1088;
};

// Keeps the decoders' picture memory sized from what every output plays: each output tells
// what it plays when that changes and that it went when it goes; the pool's idle limit and the
// queue depth of items opened from then on follow. Thread-safe.
class PictureMemoryPlanner {
  public:
    static PictureMemoryPlanner& shared();

    void setOutput(const void* output, const PlayingOutput& playing);
    void removeOutput(const void* output);
    PictureMemory current() const;

  private:
    void apply();  // with mutex_ held

    mutable std::mutex mutex_;
    std::map<const void*, PlayingOutput> outputs_;
    PictureMemory current_ = PictureMemory::forOutputs({});
};

}  // namespace tolvane::media
