#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "image/PixelBuffer.h"
#include "media/audio/AudioMixer.h"
#include "media/bridges/ndi/KWNDIAudioPlayer.h"
#include "media/bridges/ndi/KWNDIReceiverKeepAlive.h"
#include "media/bridges/ndi/NdiRuntime.h"

namespace tolvane::media::ndi {

// Receives one NDI stream: its pictures as pixel buffers over the runtime's own frame memory,
// its sound into the mixer. Used on the main thread; the buffers it hands out may be released
// on any thread and keep the runtime objects they point into alive.
class KWNDIReceiver {
  public:
    explicit KWNDIReceiver(std::string receiverName, Runtime& runtime = sharedRuntime(),
                           audio::AudioMixer* mixer = nullptr);
    ~KWNDIReceiver();
    KWNDIReceiver(const KWNDIReceiver&) = delete;
    KWNDIReceiver& operator=(const KWNDIReceiver&) = delete;

    // Stops any current reception, then connects to the named source.
    void start(const std::string& sourceName, bool lowBandwidth);
    void stop();

    // The synchroniser's current picture, or none (nothing received yet, or a frame that is not
    // a well-formed BGRA/BGRX picture). The frame's time code is written to timecode whenever
    // a frame was captured; without a reception it is 0.
    std::shared_ptr<const image::PixelBuffer> captureNewFramePixelBufferWithTimeCode(
        std::int64_t& timecode);
    // Takes the current frame only for its time code; true when it held a picture.
    bool ignoreNewFrame(std::int64_t& timecode);

    float volume() const { return _volume; }
    void setVolume(float volume);

    const std::string& receiverName() const { return _receiverName; }
    bool isReceiving() const { return keepAlive != nullptr; }

  private:
    Runtime& runtime_;
    audio::AudioMixer* mixer_;
    std::shared_ptr<KWNDIReceiverKeepAlive> keepAlive;
    std::unique_ptr<Receiver> my_ndi_recv;
    std::unique_ptr<FrameSync> ndi_framesync;
    std::string _receiverName;
    std::unique_ptr<KWNDIAudioPlayer> _audio;
    float _volume = 1.0f;
    std::string sourceName_;
    bool reportedBadFrame_ = false;
};

}  // namespace tolvane::media::ndi
