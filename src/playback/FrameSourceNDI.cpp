/*
 * Receives an NDI stream and watches it for stalls. The receiver is named from the display name
 * and the computer name, and the source starts muted. Each frame request captures the newest
 * buffer: a new timecode, or 0, yields a frame. A repeated timecode yields nothing and, once the
 * reconnect interval plus a scatter of up to 4 s has passed since the last new timecode, replaces
 * the receiver. Volume is kept on both the source and the receiver.
 */
#include "playback/FrameSourceNDI.h"

#include <random>

#include "base/DisplayName.h"
#include "image/Image.h"
#include "state/ComputerName.h"

namespace tolvane::playback {
namespace {

const base::Clock& bootClock() {
    static base::BootClock clock;
    return clock;
}

}  // namespace

FrameSourceNDI::FrameSourceNDI(Params params, Options options)
    : FrameSource(options.clock ? *options.clock : base::MonotonicClock::shared()),
      params_(std::move(params)),
      options_(std::move(options)),
      reconnectClock_(options_.reconnectClock ? options_.reconnectClock : &bootClock()) {
    // Starts the stall timer at construction, so a stream that never delivers a frame can also
    // trigger a reconnect.
    lastCapturedClockTime_ = now();
    ndi_ = makeReceiver(": ");
    ndi_->start(params_.stream, params_.lowBandwidth);
    stallingDelay = 1.0;
    FrameSource::setVolume(0);
    ndi_->setVolume(0);
}

FrameSourceNDI::~FrameSourceNDI() = default;

std::unique_ptr<media::ndi::KWNDIReceiver> FrameSourceNDI::makeReceiver(
    const std::string& separator) {
    const std::string computer =
        options_.computerName ? options_.computerName() : state::readComputerName();
    auto& runtime = options_.runtime ? *options_.runtime : media::ndi::sharedRuntime();
    return std::make_unique<media::ndi::KWNDIReceiver>(
        std::string(base::displayName()) + separator + computer, runtime, options_.mixer);
}

std::optional<double> FrameSourceNDI::currentTime() const {
    if (lastCapturedTimeCode_ < 0)
        return std::nullopt;
    // The timecode is divided by 1e7, so a timecode of 25,000,000 reads as 2.5.
    return static_cast<double>(lastCapturedTimeCode_) / 1e7;
}

void FrameSourceNDI::setVolume(float volume) {
    FrameSource::setVolume(volume);
    ndi_->setVolume(volume);
}

double FrameSourceNDI::scatter() {
    // The scatter is drawn once and kept, so each source waits its own fixed extra delay;
    // options_.scatter replaces the random draw.
    if (!scatter_) {
        if (options_.scatter) {
            scatter_ = options_.scatter();
        } else {
            std::random_device seed;
            std::mt19937_64 engine(seed());
            scatter_ = std::uniform_real_distribution<double>(0.0, 4.0)(engine);
        }
    }
    return *scatter_;
}

std::optional<Frame> FrameSourceNDI::aquireNextFrame(double hostTime) {
    // A second call at the same host time returns nothing.
    if (lastCaptureHostTime_ == hostTime)
        return std::nullopt;
    std::int64_t timecode = -1;
    auto buffer = ndi_->captureNewFramePixelBufferWithTimeCode(timecode);
    if (!buffer)
        return std::nullopt;
    if (timecode == 0 || timecode != lastCapturedTimeCode_) {
        lastCaptureHostTime_ = hostTime;
        lastCapturedTimeCode_ = timecode;
        lastCapturedClockTime_ = now();
    } else {
        PlaybackEnvironment& env =
            options_.environment ? *options_.environment : PlaybackEnvironment::shared();
        const auto interval = env.ndiReconnectInterval();
        // With no interval, the receiver is never replaced. For example, interval 5, scatter 1.5
        // and a last new frame at 100 replace it at 106.5 or later.
        if (interval && lastCapturedClockTime_ + *interval + scatter() <= now())
            restart();
        return std::nullopt;
    }
    return Frame{image::Image::fromPixels(std::move(buffer)), false, false,
                 model::LayerBlending::normal};
}

void FrameSourceNDI::restart() {
    // Clears the held frame, so the stalled picture is not shown while the new receiver connects.
    currentFrame = Frame{std::nullopt, false, false, model::LayerBlending::normal};
    ndi_->stop();
    ndi_ = makeReceiver("/");
    ndi_->start(params_.stream, params_.lowBandwidth);
    ndi_->setVolume(volume());
    // Resets the stall timer, so the next reconnect again waits a full interval plus scatter.
    lastCapturedClockTime_ = now();
}

}  // namespace tolvane::playback
