#pragma once

#include <memory>

#include "media/bridges/ndi/NdiLibrary.h"
#include "media/bridges/ndi/NdiRuntime.h"

namespace tolvane::media::ndi {

// The runtime's frame synchroniser on one receiver. Video frames are handed over where the
// runtime keeps them and given back with the record the runtime filled in; audio is captured
// and given back on the audio thread, one capture at a time.
class VendorNdiFrameSync final : public FrameSync {
  public:
    // None when the runtime makes no frame synchroniser.
    static std::unique_ptr<VendorNdiFrameSync> make(std::shared_ptr<const NdiLibrary> library,
                                                    c::RecvInstance receiver);
    ~VendorNdiFrameSync() override;
    VendorNdiFrameSync(const VendorNdiFrameSync&) = delete;
    VendorNdiFrameSync& operator=(const VendorNdiFrameSync&) = delete;

    VideoFrame captureVideo() override;
    void freeVideo(VideoFrame& frame) override;
    AudioFrame captureAudio(int sampleRate, int channels, int samples) override;
    void freeAudio(AudioFrame& frame) override;

  private:
    VendorNdiFrameSync(std::shared_ptr<const NdiLibrary> library, c::FramesyncInstance instance);

    std::shared_ptr<const NdiLibrary> library_;
    c::FramesyncInstance instance_;
    c::AudioFrameV2 audio_;  // audio thread only
};

}  // namespace tolvane::media::ndi
