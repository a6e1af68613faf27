#include "media/bridges/ndi/KWNDIReceiver.h"

#include "base/Log.h"
#include "media/bridges/ndi/NdiFrameCheck.h"

namespace tolvane::media::ndi {
namespace {

// One captured frame; the pixel buffer handed out owns it. Gives the frame back to its
// synchroniser first, then lets go of the reception it came from.
struct KWNDIFrame {
    KWNDIFrame(FrameSync* sync, std::shared_ptr<KWNDIReceiverKeepAlive> keepAlive)
        : framesync(sync), keep_alive(std::move(keepAlive)) {
        ndi_frame = framesync->captureVideo();
    }
    ~KWNDIFrame() { framesync->freeVideo(ndi_frame); }
    KWNDIFrame(const KWNDIFrame&) = delete;
    KWNDIFrame& operator=(const KWNDIFrame&) = delete;

    VideoFrame ndi_frame;
    FrameSync* framesync;
    std::shared_ptr<KWNDIReceiverKeepAlive> keep_alive;
};

}  // namespace

KWNDIReceiver::KWNDIReceiver(std::string receiverName, Runtime& runtime, audio::AudioMixer* mixer)
    : runtime_(runtime), mixer_(mixer), _receiverName(std::move(receiverName)) {}

KWNDIReceiver::~KWNDIReceiver() {
    stop();
}

void KWNDIReceiver::start(const std::string& sourceName, bool lowBandwidth) {
    stop();
    sourceName_ = sourceName;
    reportedBadFrame_ = false;
    ReceiverSettings settings{sourceName, lowBandwidth ? Bandwidth::lowest : Bandwidth::highest,
                              _receiverName};
    my_ndi_recv = runtime_.makeReceiver(settings);
    if (my_ndi_recv) {
        base::trace(_receiverName + " started: " + sourceName);
        ndi_framesync = my_ndi_recv->makeFrameSync();
        _audio = KWNDIAudioPlayer::make(ndi_framesync.get(), mixer_);
        if (_audio)
            _audio->setVolume(_volume);
    } else {
        base::trace(_receiverName + " ERROR: Failed to create receiver: " + sourceName);
    }
    keepAlive = std::make_shared<KWNDIReceiverKeepAlive>();
}

void KWNDIReceiver::stop() {
    if (!keepAlive)
        return;
    if (_audio) {
        _audio->tearDown();
        _audio.reset();
    }
    keepAlive->takeOver(std::move(my_ndi_recv), std::move(ndi_framesync));
    keepAlive.reset();
}

std::shared_ptr<const image::PixelBuffer> KWNDIReceiver::captureNewFramePixelBufferWithTimeCode(
    std::int64_t& timecode) {
    if (!ndi_framesync) {
        timecode = 0;
        return nullptr;
    }
    auto frame = std::make_shared<KWNDIFrame>(ndi_framesync.get(), keepAlive);
    timecode = frame->ndi_frame.timecode;
    if (!frame->ndi_frame.data)
        return nullptr;
    if (auto problem = videoFrameProblem(frame->ndi_frame)) {
        // A sender that keeps sending broken frames would otherwise flood the log.
        if (!reportedBadFrame_) {
            reportedBadFrame_ = true;
            base::trace(_receiverName + " " + *problem + " (source " + sourceName_ +
                        "); such frames are dropped");
        }
        return nullptr;
    }
    // The buffer reads the frame where the runtime keeps it: no pixel is copied, and the frame
    // (with the reception behind it) lives exactly as long as somebody holds the buffer.
    const VideoFrame& f = frame->ndi_frame;
    return image::PixelBuffer::borrowing(
        f.width, f.height, static_cast<std::size_t>(f.lineStrideBytes), image::PixelFormat::bgra8,
        f.data, f.dataBytes, std::move(frame));
}

bool KWNDIReceiver::ignoreNewFrame(std::int64_t& timecode) {
    if (!ndi_framesync) {
        timecode = 0;
        return false;
    }
    VideoFrame frame = ndi_framesync->captureVideo();
    timecode = frame.timecode;
    const bool hadPicture = frame.data != nullptr;
    ndi_framesync->freeVideo(frame);
    return hadPicture;
}

void KWNDIReceiver::setVolume(float volume) {
    _volume = volume;
    if (_audio)
        _audio->setVolume(volume);
}

}  // namespace tolvane::media::ndi
