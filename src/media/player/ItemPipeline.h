#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "media/player/DecodedFrame.h"
#include "media/player/FrameProducer.h"
#include "media/player/MediaDecoder.h"
#include "media/player/MediaInfo.h"
#include "media/player/MediaTypes.h"

namespace tolvane::media {

// The open state of one player item: its decoder, a bounded queue of decoded frames and a
// buffer of mixer-rate samples. Threaded: one decode thread keeps the queues filled and sleeps
// when they are full. Synchronous (tests): decoding happens on the caller's thread exactly when
// a frame or samples are asked for, so results depend on nothing but the times asked.
class ItemPipeline final : ProducerSink {
  public:
    enum class Mode { threaded, synchronous };
    enum class State { opening, ready, failed };

    // The medium is opened by the pipeline: on its thread when threaded, so a slow disk or
    // network never blocks the caller; in openNow() or at the first request when synchronous.
    ItemPipeline(ItemSource source, TimeRange range, Mode mode, OpenLimits limits);
    ~ItemPipeline() override;
    ItemPipeline(const ItemPipeline&) = delete;
    ItemPipeline& operator=(const ItemPipeline&) = delete;

    State state();
    std::string error();
    // Set once the medium keeps losing pictures to damaged data while it plays on, or its data
    // ended well before its stated length (the pictures after it are lost): why.
    std::optional<std::string> keepsLosingPictures();
    std::optional<MediaInfo> info();
    // Seconds of the item: the trimmed range within the medium; NaN before opening.
    double itemDuration();

    // Starts producing at an item time in a direction; drops everything queued.
    void restart(double itemTime, Direction direction);
    Direction direction();
    // Counts restarts, so an output can tell a frame after a seek from the one before.
    uint64_t generation();

    // The frame shown at item time t: the last one at or before t in the direction of play.
    // Frames before it are dropped. None while nothing is decoded yet.
    std::optional<DecodedFrame> frameAt(double itemTime);
    // A frame for t is ready (or the item has nothing more to give); forward, also the frames
    // after it that the queue holds, so that playing can start without a stall. Like frameAt(),
    // drops the frames before the one for t.
    bool isPrimed(double itemTime);

    // Copies `frames` stereo frames starting at item sample startSample into out; what is not
    // decoded yet is left silent. Returns the number of frames that were available. Any thread.
    int readAudio(int64_t startSample, float* out, int frames);

    // Opens the medium now when synchronous (a no-op when threaded).
    void openNow();

    // Whether the item plays now. An item that waits (paused, or queued behind the one
    // playing) keeps only the pictures that show its time, kWaitingQueue, until it plays.
    void setPlaying(bool playing);
    static constexpr size_t kWaitingQueue = 2;
    // Decoded pictures queued now.
    size_t queuedPictures();

    static constexpr size_t kVideoQueue = 4;

  private:
    struct Request {
        double time;
        Direction direction;
    };

    void pushFrame(DecodedFrame frame) override;
    void pushAudio(int64_t startSample, std::vector<float> samples) override;
    void finish() override;
    void fail(const std::string& message) override;
    bool wantsPictures() override;
    // Keeps what the decoder found wrong with a clip that plays on; on the thread that drives
    // the decoder, without m_ held.
    void noteDecoderVerdict();

    bool openDecoder();  // without m_ held
    void run();
    // Synchronous mode: decodes until `satisfied` holds (called with m_ held) or nothing more
    // can come.
    template <class Predicate>
    void pump(bool pictures, Predicate satisfied);
    size_t videoLeadLocked() const;
    // Most frames queued while the audio still needs decoding: videoHardCap_, or fewer where
    // the clip's pictures are large.
    size_t videoHardCapLocked() const;
    bool needsMoreLocked() const;
    bool frameReadyLocked(double t);
    bool primedLocked(double t);
    int64_t audioEndLocked() const;

    const ItemSource source_;
    const TimeRange range_;
    const Mode mode_;
    const OpenLimits limits_;
    // Most frames queued while the audio still needs decoding.
    const size_t videoHardCap_;
    std::shared_ptr<std::atomic<bool>> abort_ = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<MediaDecoder> decoder_;
    std::unique_ptr<FrameProducer> producer_;
    std::mutex decodeMutex_;       // synchronous mode: one caller decodes at a time
    bool pumpingPictures_ = true;  // synchronous mode, with decodeMutex_ held

    std::mutex m_;
    std::condition_variable wake_;
    State state_ = State::opening;
    std::string error_;
    std::optional<std::string> losingPictures_;
    std::optional<MediaInfo> info_;
    double duration_ = kUnknownDuration;
    std::optional<Request> pending_;
    uint64_t generation_ = 0;
    uint64_t producerGeneration_ = 0;
    Direction direction_ = Direction::forward;
    bool finished_ = false;
    bool stop_ = false;
    bool playing_ = true;
    std::deque<DecodedFrame> frames_;
    size_t pictureBytes_ = 0;  // of the item's first picture; 0 before it is decoded
    struct AudioBlock {
        int64_t start;
        std::vector<float> samples;
        int64_t end() const {
            return start + static_cast<int64_t>(samples.size()) / kMixerChannels;
        }
    };
    std::deque<AudioBlock> audio_;
    int64_t audioReadSample_ = 0;
    std::thread thread_;
};

}  // namespace tolvane::media
