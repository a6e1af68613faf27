/*
 * Provides an in-memory NDI runtime for tests. The runtime and every Finder, Receiver and
 * FrameSync it makes share one State through shared_ptr, so these objects can outlive the runtime,
 * and every access to State takes its mutex. Senders are keyed by name, and order keeps their
 * listing order. A frame sync looks its sender up by name on each capture, which is how removed,
 * frozen, renamed and re-added senders affect receivers. Counters record creations, live objects,
 * captures and frees for tests to check.
 */
#include "media/bridges/ndi/FakeNdiRuntime.h"

#include <algorithm>
#include <stdexcept>

namespace tolvane::media::ndi {
namespace {

using State = FakeNdiRuntime::State;

std::shared_ptr<image::PixelBuffer> pattern(int width, int height, std::int64_t index) {
    auto p = image::PixelBuffer::make(width, height, image::PixelFormat::bgra8, true);
    p->opaque = true;
    // The bright column moves one pixel per frame and wraps: width 64 and index 70 put it at x 6.
    const int bar = static_cast<int>(index % width);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = p->bytes.data() + static_cast<std::size_t>(y) * p->bytesPerRow;
        for (int x = 0; x < width; ++x) {
            // Other pixels are gray by row: y times 4, truncated to 8 bits.
            const std::uint8_t v = x == bar ? 255 : static_cast<std::uint8_t>(y * 4);
            row[x * 4 + 0] = v;
            row[x * 4 + 1] = v;
            row[x * 4 + 2] = v;
            row[x * 4 + 3] = 255;
        }
    }
    // Overwrites the first pixel's blue, green and red with the low 24 bits of the index,
    // little-endian, and frameIndexIn reads them back. For example, index 300 is stored as 44, 1,
    // 0.
    p->bytes[0] = static_cast<std::uint8_t>(index);
    p->bytes[1] = static_cast<std::uint8_t>(index >> 8);
    p->bytes[2] = static_cast<std::uint8_t>(index >> 16);
    return p;
}

class FakeFrameSync final : public FrameSync {
  public:
    FakeFrameSync(std::shared_ptr<State> state, std::string source)
        : state_(std::move(state)), source_(std::move(source)) {
        std::lock_guard lock(state_->mutex);
        ++state_->counters.liveFrameSyncs;
    }
    ~FakeFrameSync() override {
        std::lock_guard lock(state_->mutex);
        --state_->counters.liveFrameSyncs;
        if (out_ != 0)
            ++state_->counters.destroyedWhileFramesOut;
    }

    VideoFrame captureVideo() override {
        std::lock_guard lock(state_->mutex);
        auto it = state_->senders.find(source_);
        // A missing sender, or one with no picture, leaves last_ unchanged. The sync then repeats
        // its last frame, or an empty one before any frame arrived.
        if (it != state_->senders.end() && it->second.latest.data)
            last_ = it->second.latest;
        ++state_->counters.videoCaptures;
        // Counts frames handed out and not yet freed; the destructor reports any still out.
        ++out_;
        return last_;
    }
    void freeVideo(VideoFrame& frame) override {
        std::lock_guard lock(state_->mutex);
        ++state_->counters.videoFrees;
        --out_;
        // Resets only the caller's copy; last_ is kept for the next capture.
        frame = VideoFrame{};
    }
    AudioFrame captureAudio(int sampleRate, int channels, int samples) override {
        float level = 0.0f;
        bool truncated = false;
        {
            std::lock_guard lock(state_->mutex);
            auto it = state_->senders.find(source_);
            if (it != state_->senders.end()) {
                level = it->second.audioLevel;
                truncated = it->second.truncatedAudio;
            }
        }
        // Every sample holds the sender's level. For example, 2 channels of 480 samples give 960
        // floats, which is 3840 bytes.
        audio_.assign(static_cast<std::size_t>(channels) * samples, level);
        AudioFrame f{sampleRate,    channels,
                     samples,       samples * static_cast<int>(sizeof(float)),
                     audio_.data(), audio_.size() * sizeof(float)};
        // Halving the byte count makes the frame claim more samples than it carries: 3840 becomes
        // 1920.
        if (truncated)
            f.dataBytes /= 2;
        return f;
    }
    void freeAudio(AudioFrame& frame) override { frame = AudioFrame{}; }

  private:
    std::shared_ptr<State> state_;
    std::string source_;
    VideoFrame last_;
    std::int64_t out_ = 0;      // guarded by state_->mutex
    std::vector<float> audio_;  // audio thread only
};

class FakeReceiver final : public Receiver {
  public:
    FakeReceiver(std::shared_ptr<State> state, std::string source)
        : state_(std::move(state)), source_(std::move(source)) {
        std::lock_guard lock(state_->mutex);
        ++state_->counters.liveReceivers;
        ++state_->counters.receiversMade;
    }
    ~FakeReceiver() override {
        std::lock_guard lock(state_->mutex);
        --state_->counters.liveReceivers;
    }
    std::unique_ptr<FrameSync> makeFrameSync() override {
        return std::make_unique<FakeFrameSync>(state_, source_);
    }

  private:
    std::shared_ptr<State> state_;
    std::string source_;
};

class FakeFinder final : public Finder {
  public:
    explicit FakeFinder(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::vector<std::string> currentSources() override {
        std::lock_guard lock(state_->mutex);
        // Returns a copy of the names in the order the senders were added.
        return state_->order;
    }

  private:
    std::shared_ptr<State> state_;
};

FakeNdiRuntime::Sender& senderOf(State& s, const std::string& name) {
    auto it = s.senders.find(name);
    // Methods that need a sender throw for unknown names, while removeSender and renameSender
    // ignore them.
    if (it == s.senders.end())
        throw std::invalid_argument("no fake NDI sender " + name);
    return it->second;
}

}  // namespace

FakeNdiRuntime::FakeNdiRuntime() : state_(std::make_shared<State>()) {}
FakeNdiRuntime::~FakeNdiRuntime() = default;

std::optional<std::string> FakeNdiRuntime::version() const {
    std::lock_guard lock(state_->mutex);
    return state_->version;
}

std::unique_ptr<Finder> FakeNdiRuntime::makeFinder() {
    return std::make_unique<FakeFinder>(state_);
}

std::unique_ptr<Receiver> FakeNdiRuntime::makeReceiver(const ReceiverSettings& settings) {
    {
        std::lock_guard lock(state_->mutex);
        // Settings are recorded even when creation is set to fail, so tests see every attempt.
        state_->settings.push_back(settings);
        if (state_->failReceivers)
            return nullptr;
    }
    return std::make_unique<FakeReceiver>(state_, settings.sourceName);
}

void FakeNdiRuntime::setVersion(std::optional<std::string> version) {
    std::lock_guard lock(state_->mutex);
    state_->version = std::move(version);
}

void FakeNdiRuntime::setReceiverCreationFails(bool fails) {
    std::lock_guard lock(state_->mutex);
    state_->failReceivers = fails;
}

void FakeNdiRuntime::addSender(const std::string& name, int width, int height) {
    std::lock_guard lock(state_->mutex);
    // A second add under an existing name changes nothing, not even the size.
    if (state_->senders.count(name))
        return;
    Sender sender;
    sender.width = width;
    sender.height = height;
    state_->senders.emplace(name, std::move(sender));
    state_->order.push_back(name);
}

void FakeNdiRuntime::removeSender(const std::string& name) {
    std::lock_guard lock(state_->mutex);
    state_->senders.erase(name);
    std::erase(state_->order, name);
}

void FakeNdiRuntime::renameSender(const std::string& from, const std::string& to) {
    std::lock_guard lock(state_->mutex);
    // Moving the map node keeps the sender's index, latest frame and settings, and the name keeps
    // its place in order.
    auto node = state_->senders.extract(from);
    if (node.empty())
        return;
    node.key() = to;
    state_->senders.insert(std::move(node));
    std::replace(state_->order.begin(), state_->order.end(), from, to);
}

void FakeNdiRuntime::setFrozen(const std::string& name, bool frozen) {
    std::lock_guard lock(state_->mutex);
    senderOf(*state_, name).frozen = frozen;
}

void FakeNdiRuntime::sendFrame(const std::string& name) {
    std::lock_guard lock(state_->mutex);
    Sender& s = senderOf(*state_, name);
    if (s.frozen)
        return;
    // Incremented first, so the first frame has index 1 and time code 166667.
    ++s.index;
    VideoFrame f;
    f.width = s.width;
    f.height = s.height;
    f.fourCC = kFourCCBGRA;
    // Four bytes per BGRA pixel, so width 64 gives 256.
    f.lineStrideBytes = s.width * 4;
    f.timecode = timecodeOf(s.index);
    FakeNdiRuntime::showPicture(f, pattern(s.width, s.height, s.index));
    s.latest = std::move(f);
}

void FakeNdiRuntime::sendRawFrame(const std::string& name, VideoFrame frame) {
    std::lock_guard lock(state_->mutex);
    // Stored as given, without the frozen check that sendFrame makes.
    senderOf(*state_, name).latest = std::move(frame);
}

void FakeNdiRuntime::setAudioLevel(const std::string& name, float level) {
    std::lock_guard lock(state_->mutex);
    senderOf(*state_, name).audioLevel = level;
}

void FakeNdiRuntime::setAudioTruncated(const std::string& name, bool truncated) {
    std::lock_guard lock(state_->mutex);
    senderOf(*state_, name).truncatedAudio = truncated;
}

std::int64_t FakeNdiRuntime::frameIndex(const std::string& name) const {
    std::lock_guard lock(state_->mutex);
    return senderOf(*state_, name).index;
}

FakeNdiRuntime::Counters FakeNdiRuntime::counters() const {
    std::lock_guard lock(state_->mutex);
    return state_->counters;
}

std::vector<ReceiverSettings> FakeNdiRuntime::receiverSettings() const {
    std::lock_guard lock(state_->mutex);
    return state_->settings;
}

std::int64_t FakeNdiRuntime::frameIndexIn(const image::PixelBuffer& picture) {
    // Too small to hold the 24-bit index written by pattern.
    if (picture.size() < 3)
        return -1;
    const std::uint8_t* p = picture.data();
    return p[0] | p[1] << 8 | p[2] << 16;
}

void FakeNdiRuntime::showPicture(VideoFrame& frame, std::shared_ptr<image::PixelBuffer> picture) {
    frame.data = picture ? picture->bytes.data() : nullptr;
    frame.dataBytes = picture ? picture->bytes.size() : 0;
    // With a null picture, the frame gets no data and zero bytes.
    frame.runtimeRecord = std::move(picture);
}

}  // namespace tolvane::media::ndi
