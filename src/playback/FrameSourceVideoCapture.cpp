/*
 * Turns a live camera into a frame source. A capture string ("F", "B" or "X/" plus a
 * percent-encoded device identifier) is parsed into a device type and an optional identifier,
 * which select the device on the capture pipeline at start and again after every device change.
 * The pipeline's delegate stores the newest picture, and each refresh hands it out once. While no
 * device is selected, a single grey frame is returned after each loss, then nothing.
 */
#include "playback/FrameSourceVideoCapture.h"

#include "image/ImageHelpers.h"
#include "media/bridges/capture/V4l2CaptureBackend.h"
#include "media/container/UrlText.h"

namespace tolvane::playback {
namespace {

using media::capture::CaptureDevice;
using media::capture::CapturedPicture;
using media::capture::KWVideoCapturePipeline;

// Returns -1 for any character that is not a hexadecimal digit, which percentDecoded treats as a
// malformed escape.
int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Gives nullopt for a truncated or non-hex escape, so a damaged identifier selects no device by
// ID; for example "a%2Fb" decodes as hi 2 and lo 15, giving 47, i.e. "a/b".
std::optional<std::string> percentDecoded(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // A "%" needs two characters after it: for "%4", i is 0 and the size is 2, so 2 >= 2
        // rejects it.
        if (i + 2 >= text.size())
            return std::nullopt;
        const int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}

}  // namespace

// Receives the pipeline's call-backs on the main queue for as long as the source exists.
struct FrameSourceVideoCapture::PipelineDelegate final
    : media::capture::KWVideoCapturePipelineDelegate {
    explicit PipelineDelegate(FrameSourceVideoCapture& s) : source(s) {}
    void capturePipelineDidStartRunning(KWVideoCapturePipeline&,
                                        const std::optional<CaptureDevice>&) override {}
    void capturePipelineDidStopRunning(KWVideoCapturePipeline&,
                                       const media::capture::CaptureError&) override {}
    void capturePipelinePreviewPixelBufferReadyForDisplay(KWVideoCapturePipeline&,
                                                          const CapturedPicture& p) override {
        // Overwrites any picture not yet taken, so a slow refresh shows only the newest one and
        // drops the rest.
        source.pendingPixelBuffer_ = p;
    }
    void capturePipelineDidRunOutOfPreviewBuffers(KWVideoCapturePipeline&) override {}
    FrameSourceVideoCapture& source;
};

FrameSourceVideoCapture::Params FrameSourceVideoCapture::Params::parse(
    const std::string& captureString) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    // The "<=" lets the text after the last slash be read; empty segments are dropped, so "X//id"
    // parses like "X/id" and an empty string gives no pieces.
    while (start <= captureString.size()) {
        const std::size_t slash = captureString.find('/', start);
        const std::size_t end = slash == std::string::npos ? captureString.size() : slash;
        if (end > start)
            pieces.push_back(captureString.substr(start, end - start));
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    Params p;
    if (pieces.empty())
        return p;
    // An unknown first piece leaves deviceType unset, and pieces after the second are ignored.
    if (pieces[0] == "F")
        p.deviceType = DeviceType::frontCamera;
    else if (pieces[0] == "B")
        p.deviceType = DeviceType::backCamera;
    else if (pieces[0] == "X")
        p.deviceType = DeviceType::external;
    if (pieces.size() > 1)
        p.deviceID = percentDecoded(pieces[1]);
    return p;
}

FrameSourceVideoCapture::FrameSourceVideoCapture(Params params, Options options)
    : FrameSource(options.clock ? *options.clock : base::MonotonicClock::shared()),
      params_(std::move(params)),
      backend_(options.backend ? *options.backend : media::capture::V4l2CaptureBackend::shared()),
      mainQueue_(options.mainQueue ? *options.mainQueue : base::MainQueue::shared()),
      capturePipeline_(std::make_unique<KWVideoCapturePipeline>(backend_)),
      delegate_(std::make_shared<PipelineDelegate>(*this)),
      alive_(std::make_shared<FrameSourceVideoCapture*>(this)) {
    start();
}

FrameSourceVideoCapture::~FrameSourceVideoCapture() {
    stop();
}

// Any position other than front or back counts as external.
FrameSourceVideoCapture::DeviceType FrameSourceVideoCapture::kindOf(const CaptureDevice& d) {
    switch (d.position) {
        case media::capture::DevicePosition::front:
            return DeviceType::frontCamera;
        case media::capture::DevicePosition::back:
            return DeviceType::backCamera;
        default:
            return DeviceType::external;
    }
}

// Produces strings that Params::parse reads back; front and back cameras carry no identifier, so
// two cameras at the same position yield the same string.
std::vector<std::string> FrameSourceVideoCapture::videoInputs(
    media::capture::CaptureBackend* backend) {
    auto& devices = backend ? *backend : media::capture::V4l2CaptureBackend::shared();
    std::vector<std::string> inputs;
    for (const CaptureDevice& d : devices.devices()) {
        switch (kindOf(d)) {
            case DeviceType::frontCamera:
                inputs.push_back("F");
                break;
            case DeviceType::backCamera:
                inputs.push_back("B");
                break;
            case DeviceType::external:
                // Encoded as a path segment, so that an identifier holding "/" reads back whole.
                inputs.push_back(d.uniqueID.empty()
                                     ? std::string("X")
                                     : "X/" + media::percentEncodeSegment(d.uniqueID));
                break;
        }
    }
    return inputs;
}

// An identifier match returns at once; otherwise the last device of the wanted type wins, because
// each match overwrites the remembered one.
std::optional<CaptureDevice> FrameSourceVideoCapture::findDevice() const {
    std::optional<CaptureDevice> remembered;
    for (const CaptureDevice& d : backend_.devices()) {
        if (params_.deviceID && d.uniqueID == *params_.deviceID)
            return d;
        if (params_.deviceType && kindOf(d) == *params_.deviceType)
            remembered = d;
    }
    return remembered;
}

void FrameSourceVideoCapture::start() {
    // Device changes arrive on the backend's thread and are handled on the main queue, and
    // only while this source exists.
    changeHandler_ = backend_.addDevicesChangedHandler(
        [weak = std::weak_ptr<FrameSourceVideoCapture*>(alive_), queue = &mainQueue_] {
            queue->post([weak] {
                if (auto alive = weak.lock())
                    (*alive)->changeDeviceIfNeeded();
            });
        });
    capturePipeline_->setDelegate(delegate_, &mainQueue_);
    stallingDelay = 1.0;
    const auto device = findDevice();
    capturePipeline_->selectDevice(device);
    // Clearing the flag lets the next refresh return one grey frame in place of a picture.
    if (!device)
        aquired_ = false;
    capturePipeline_->setRenderingEnabled(true);
    capturePipeline_->startRunning();
}

void FrameSourceVideoCapture::stop() {
    backend_.removeDevicesChangedHandler(changeHandler_);
    capturePipeline_->stopRunning();
}

void FrameSourceVideoCapture::changeDeviceIfNeeded() {
    const auto device = findDevice();
    capturePipeline_->selectDevice(device);
    if (!device)
        aquired_ = false;
}

std::optional<Frame> FrameSourceVideoCapture::aquireNextFrame(double) {
    if (const auto device = capturePipeline_->videoDevice()) {
        if (!pendingPixelBuffer_)
            return std::nullopt;
        // The buffer is moved out and cleared, so the same picture is never returned twice.
        CapturedPicture picture = std::move(pendingPixelBuffer_);
        pendingPixelBuffer_ = {};
        image::Image img = picture.yuv ? image::Image::fromVideoFrame(picture.yuv)
                                       : image::Image::fromPixels(picture.pixels);
        // Pictures from a front camera are re-oriented before they are shown.
        if (kindOf(*device) == DeviceType::frontCamera)
            img = img.oriented(2);
        return Frame{img, false, false, model::LayerBlending::normal};
    }
    if (aquired_)
        return std::nullopt;
    aquired_ = true;
    // Built once and shared by all instances; mid-grey in every channel.
    static const image::Image grey = image::constantColor(0.5f, 0.5f, 0.5f);
    return Frame{grey, false, false, model::LayerBlending::normal};
}

}  // namespace tolvane::playback
