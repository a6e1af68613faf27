/*
 * Live sources for NDI streams and capture devices that cannot be opened, each allowing one second
 * without frames. The NDI source never yields a frame; the capture source yields one grey frame
 * per instance.
 */
#include "playback/UnavailableLiveSources.h"

#include "image/ImageHelpers.h"

namespace tolvane::playback {
namespace {

constexpr double kLiveStallingDelay = 1.0;

}  // namespace

FrameSourceNDIUnavailable::FrameSourceNDIUnavailable(std::string streamName, bool lowBandwidth)
    : streamName_(std::move(streamName)), lowBandwidth_(lowBandwidth) {
    stallingDelay = kLiveStallingDelay;
}

std::optional<Frame> FrameSourceNDIUnavailable::aquireNextFrame(double) {
    return std::nullopt;
}

FrameSourceVideoCaptureUnavailable::FrameSourceVideoCaptureUnavailable(std::string device)
    : device_(std::move(device)) {
    stallingDelay = kLiveStallingDelay;
}

std::optional<Frame> FrameSourceVideoCaptureUnavailable::aquireNextFrame(double) {
    if (aquired_) {
        return std::nullopt;
    }
    aquired_ = true;
    // A function-local static, made on the first call and shared by every instance.
    static const image::Image grey = image::constantColor(0.5f, 0.5f, 0.5f);
    return Frame{grey, false, false, model::LayerBlending::normal};
}

}  // namespace tolvane::playback
