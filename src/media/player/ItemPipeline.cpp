#include "media/player/ItemPipeline.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "media/player/PictureMemory.h"

namespace tolvane::media {
namespace {
constexpr double kPtsEpsilon = 1e-6;
// Decoded audio kept ahead of the mixer's read position.
constexpr int64_t kAudioAhead = kMixerSampleRate / 2;
// Hard bound on queued frames in synchronous mode; while the audio still needs decoding, the
// bound is what the outputs play allows (PictureMemory::queuedPictures).
constexpr size_t kSynchronousCap = 240;
// Forward, the decode thread keeps at least ItemPipeline::kVideoQueue pictures ready, and for
// faster clips as many as cover this much time: a 60 Hz clip has as much in hand against a
// busy machine as a 30 Hz one.
constexpr double kVideoLead = 4.0 / 30;
constexpr size_t kVideoLeadCap = 16;
}  // namespace

ItemPipeline::ItemPipeline(ItemSource source, TimeRange range, Mode mode, OpenLimits limits)
    : source_(std::move(source)),
      range_(range),
      mode_(mode),
      limits_(limits),
      videoHardCap_(
          std::max(PictureMemoryPlanner::shared().current().queuedPictures, kVideoLeadCap)) {
    pending_ = Request{0, Direction::forward};
    generation_ = 1;
    if (mode_ == Mode::threaded) {
        thread_ = std::thread([this] { run(); });
    }
}

ItemPipeline::~ItemPipeline() {
    abort_->store(true);
    {
        std::lock_guard lock(m_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

bool ItemPipeline::openDecoder() {
    if (decoder_) {
        return true;
    }
    auto result = MediaDecoder::open(source_, limits_, abort_);
    if (auto* error = std::get_if<MediaDecoder::OpenError>(&result)) {
        std::lock_guard lock(m_);
        state_ = State::failed;
        error_ = error->message;
        return false;
    }
    decoder_ = std::move(std::get<std::unique_ptr<MediaDecoder>>(result));
    const MediaInfo info = decoder_->info();
    double duration = std::max(0.0, info.duration - range_.start);
    if (range_.duration) {
        duration = std::min(duration, std::max(0.0, *range_.duration));
    }
    producer_ = std::make_unique<FrameProducer>(*decoder_, range_.start, duration);
    std::lock_guard lock(m_);
    info_ = info;
    duration_ = duration;
    state_ = State::ready;
    return true;
}

void ItemPipeline::openNow() {
    if (mode_ == Mode::synchronous) {
        std::lock_guard lock(decodeMutex_);
        openDecoder();
    }
}

ItemPipeline::State ItemPipeline::state() {
    std::lock_guard lock(m_);
    return state_;
}

std::string ItemPipeline::error() {
    std::lock_guard lock(m_);
    return error_;
}

std::optional<std::string> ItemPipeline::keepsLosingPictures() {
    std::lock_guard lock(m_);
    return losingPictures_;
}

std::optional<MediaInfo> ItemPipeline::info() {
    std::lock_guard lock(m_);
    return info_;
}

double ItemPipeline::itemDuration() {
    std::lock_guard lock(m_);
    return duration_;
}

Direction ItemPipeline::direction() {
    std::lock_guard lock(m_);
    return direction_;
}

uint64_t ItemPipeline::generation() {
    std::lock_guard lock(m_);
    return generation_;
}

void ItemPipeline::restart(double itemTime, Direction direction) {
    {
        std::lock_guard lock(m_);
        pending_ = Request{itemTime, direction};
        ++generation_;
        direction_ = direction;
        finished_ = false;
        frames_.clear();
        audio_.clear();
        audioReadSample_ = std::llround(std::max(0.0, itemTime) * kMixerSampleRate);
    }
    wake_.notify_all();
}

void ItemPipeline::pushFrame(DecodedFrame frame) {
    // Called by the producer, on the thread that drives the decoder.
    noteDecoderVerdict();
    std::lock_guard lock(m_);
    if (producerGeneration_ != generation_) {
        return;
    }
    if (pictureBytes_ == 0) {
        for (int p = 0; p < frame.planeCount; ++p) {
            pictureBytes_ += static_cast<size_t>(std::abs(frame.planes[p].stride)) *
                             static_cast<size_t>(std::max(frame.planes[p].height, 0));
        }
    }
    frames_.push_back(std::move(frame));
    if (mode_ == Mode::synchronous && frames_.size() > kSynchronousCap) {
        frames_.pop_front();
    }
}

void ItemPipeline::pushAudio(int64_t startSample, std::vector<float> samples) {
    // A player stops reading sound where the item ends, which may be short of the end of the
    // data: a verdict on the file comes with the sound read up to there.
    noteDecoderVerdict();
    std::lock_guard lock(m_);
    if (producerGeneration_ != generation_ || direction_ != Direction::forward) {
        return;
    }
    audio_.push_back(AudioBlock{startSample, std::move(samples)});
}

void ItemPipeline::noteDecoderVerdict() {
    const auto& verdict =
        decoder_->keepsLosingPictures() ? decoder_->keepsLosingPictures() : decoder_->endsShort();
    if (!verdict) {
        return;
    }
    std::lock_guard lock(m_);
    if (!losingPictures_) {
        losingPictures_ = verdict;
    }
}

void ItemPipeline::finish() {
    // A clip cut short is known once its data ran out, which may come after its last picture.
    noteDecoderVerdict();
    std::lock_guard lock(m_);
    if (producerGeneration_ == generation_) {
        finished_ = true;
    }
}

void ItemPipeline::fail(const std::string& message) {
    std::lock_guard lock(m_);
    if (producerGeneration_ == generation_) {
        finished_ = true;
        state_ = State::failed;
        error_ = message;
    }
}

bool ItemPipeline::wantsPictures() {
    if (mode_ == Mode::synchronous) {
        return pumpingPictures_;
    }
    // Sound read ahead of the pictures in hand costs their packets only; the pictures are
    // decoded as the queue the decode thread keeps runs low.
    std::lock_guard lock(m_);
    return direction_ == Direction::backward || !info_ || !info_->hasAudio ||
           frames_.size() < videoLeadLocked();
}

int64_t ItemPipeline::audioEndLocked() const {
    return audio_.empty() ? audioReadSample_ : std::max(audioReadSample_, audio_.back().end());
}

void ItemPipeline::setPlaying(bool playing) {
    {
        std::lock_guard lock(m_);
        if (playing_ == playing) {
            return;
        }
        playing_ = playing;
    }
    wake_.notify_all();
}

size_t ItemPipeline::queuedPictures() {
    std::lock_guard lock(m_);
    return frames_.size();
}

size_t ItemPipeline::videoLeadLocked() const {
    if (!playing_) {
        return kWaitingQueue;
    }
    if (!info_ || !(info_->frameRate > 0)) {
        return kVideoQueue;
    }
    const double pictures = std::ceil(kVideoLead * info_->frameRate - 1e-9);
    return std::clamp(static_cast<size_t>(std::min(pictures, 1e6)), kVideoQueue, kVideoLeadCap);
}

bool ItemPipeline::needsMoreLocked() const {
    if (direction_ == Direction::backward) {
        return frames_.size() < kVideoQueue;
    }
    const bool hasVideo = info_ && info_->hasVideo;
    const bool hasAudio = info_ && info_->hasAudio;
    if (hasVideo && frames_.size() < videoLeadLocked()) {
        return true;
    }
    return hasAudio && audioEndLocked() - audioReadSample_ < kAudioAhead &&
           frames_.size() < videoHardCapLocked();
}

size_t ItemPipeline::videoHardCapLocked() const {
    // The planner counts pictures of the outputs' size; a clip's own pictures can be far
    // larger (a 4K clip on a 1080p output), and as many of them would take that much more.
    if (pictureBytes_ == 0) {
        return videoHardCap_;
    }
    const size_t fit = PictureMemory::kQueueBytes / pictureBytes_;
    return std::max(videoLeadLocked(), std::min(fit, videoHardCap_));
}

void ItemPipeline::run() {
    if (!openDecoder()) {
        return;
    }
    for (;;) {
        std::optional<Request> request;
        {
            std::unique_lock lock(m_);
            wake_.wait(lock,
                       [&] { return stop_ || pending_ || (!finished_ && needsMoreLocked()); });
            if (stop_) {
                return;
            }
            if (pending_) {
                request = pending_;
                pending_.reset();
                producerGeneration_ = generation_;
            }
        }
        if (request) {
            producer_->start(request->time, request->direction);
        }
        producer_->step(*this);
    }
}

template <class Predicate>
void ItemPipeline::pump(bool pictures, Predicate satisfied) {
    if (mode_ != Mode::synchronous) {
        return;
    }
    std::lock_guard decodeLock(decodeMutex_);
    pumpingPictures_ = pictures;
    if (!openDecoder()) {
        return;
    }
    for (;;) {
        std::optional<Request> request;
        {
            std::lock_guard lock(m_);
            if (pending_) {
                request = pending_;
                pending_.reset();
                producerGeneration_ = generation_;
            } else if (state_ == State::failed || finished_ || satisfied()) {
                return;
            }
        }
        if (request) {
            producer_->start(request->time, request->direction);
        }
        producer_->step(*this);
    }
}

bool ItemPipeline::frameReadyLocked(double t) {
    if (direction_ == Direction::forward) {
        while (frames_.size() >= 2 && frames_[1].pts <= t + kPtsEpsilon) {
            frames_.pop_front();
        }
        return frames_.size() >= 2 || finished_;
    }
    while (!frames_.empty() && frames_.front().pts > t + kPtsEpsilon &&
           !(frames_.size() == 1 && finished_)) {
        frames_.pop_front();
    }
    return (!frames_.empty() && frames_.front().pts <= t + kPtsEpsilon) || finished_;
}

std::optional<DecodedFrame> ItemPipeline::frameAt(double itemTime) {
    pump(true, [&] { return frameReadyLocked(itemTime); });
    std::optional<DecodedFrame> frame;
    {
        std::lock_guard lock(m_);
        const size_t before = frames_.size();
        frameReadyLocked(itemTime);
        if (!frames_.empty()) {
            frame = frames_.front();
        }
        if (frames_.size() == before) {
            return frame;
        }
    }
    wake_.notify_all();
    return frame;
}

bool ItemPipeline::primedLocked(double itemTime) {
    const bool ready = frameReadyLocked(itemTime);
    if (direction_ == Direction::forward) {
        // Playable without a stall: the queue the decode thread keeps is full, so the decoder's
        // start (its threads, its first buffers) is behind it.
        return frames_.size() >= videoLeadLocked() || finished_;
    }
    return ready || frames_.size() >= kVideoQueue;
}

bool ItemPipeline::isPrimed(double itemTime) {
    pump(true, [&] { return primedLocked(itemTime); });
    bool primed = false;
    {
        std::lock_guard lock(m_);
        if (state_ == State::failed) {
            return true;
        }
        if (state_ != State::ready || pending_) {
            return false;
        }
        if (info_ && !info_->hasVideo) {
            return finished_ || audioEndLocked() > audioReadSample_;
        }
        const size_t before = frames_.size();
        primed = primedLocked(itemTime);
        if (frames_.size() == before) {
            return primed;
        }
    }
    // Frames the clock has passed are gone: the decode thread, asleep on a full queue, has room
    // again. Left asleep, it would never wake, as frameAt() at the same time drops nothing more.
    wake_.notify_all();
    return primed;
}

int ItemPipeline::readAudio(int64_t startSample, float* out, int frames) {
    std::fill(out, out + static_cast<size_t>(frames) * kMixerChannels, 0.0f);
    const int64_t end = startSample + frames;
    {
        std::lock_guard lock(m_);
        if (info_ && !info_->hasAudio) {
            return 0;  // nothing to decode for: a silent medium must not be read to its end
        }
    }
    pump(false, [&] { return audioEndLocked() >= end || direction_ != Direction::forward; });
    int available = 0;
    {
        std::lock_guard lock(m_);
        if (direction_ != Direction::forward) {
            return 0;
        }
        while (!audio_.empty() && audio_.front().end() <= startSample) {
            audio_.pop_front();
        }
        for (const AudioBlock& block : audio_) {
            if (block.start >= end) {
                break;
            }
            const int64_t from = std::max(block.start, startSample);
            const int64_t to = std::min(block.end(), end);
            if (to <= from) {
                continue;
            }
            std::memcpy(out + (from - startSample) * kMixerChannels,
                        block.samples.data() + (from - block.start) * kMixerChannels,
                        static_cast<size_t>(to - from) * kMixerChannels * sizeof(float));
            available += static_cast<int>(to - from);
        }
        audioReadSample_ = std::max(audioReadSample_, end);
    }
    wake_.notify_all();
    return available;
}

}  // namespace tolvane::media
