#pragma once

#include <memory>

#include "base/Clock.h"
#include "base/NotificationCenter.h"
#include "media/bridges/capture/CaptureDevice.h"
#include "media/bridges/ndi/NdiRuntime.h"
#include "media/player/QueuePlayer.h"
#include "model/MediaServices.h"

namespace tolvane::playback {

// Makes what layers hand to the frame-source tree: video assets and player items over the
// queue player, video sources, still-image and blank sources, and the sources of live inputs
// with their shared wrappers. Main thread.
class MediaFrameSourceFactory : public model::FrameSourceFactory {
  public:
    struct Options {
        // For every video source's player; its clock (the host clock) defaults to the
        // monotonic clock and also dates the sources' last updates. It must outlive every
        // source made.
        media::QueuePlayer::Options player;
        // Where video sources post their notifications; the default centre when none.
        base::NotificationCenter* center = nullptr;
        // Live inputs; nullptr: the program's NDI runtime (none), no NDI sound, the machine's
        // capture devices.
        media::ndi::Runtime* ndiRuntime = nullptr;
        media::audio::AudioMixer* mixer = nullptr;
        media::capture::CaptureBackend* captureBackend = nullptr;
    };

    MediaFrameSourceFactory();
    explicit MediaFrameSourceFactory(Options options);

    std::shared_ptr<model::MediaAsset> makeAsset(const model::MediaURL& url) override;
    CompositionResult makeComposition(const std::shared_ptr<model::MediaAsset>& asset,
                                      const model::TimeRange& range, int count) override;
    std::shared_ptr<media::PlayerItem> makePlayerItem(
        const std::shared_ptr<model::MediaAsset>& asset,
        const std::optional<model::MediaKey>& key) override;
    Source makeQueueSource(std::shared_ptr<media::PlayerItem> item) override;
    Source makeNDISource(const std::string& streamName, bool lowBandwidth) override;
    Source makeCaptureSource(const std::string& device) override;
    std::shared_ptr<SharedFrameSource> makeSharedFrameSource(Source base) override;
    Source makeSharedWrapper(std::shared_ptr<SharedFrameSource> shared) override;
    ImageSource makeImageSource() override;
    Source makeBlankSource() override;
    Source sharedInfoSource() override;
    // NDI layers cannot play without an NDI runtime.
    std::optional<model::MediaLoadError> unplayableKind(model::LayerKind kind) override;

    const base::Clock& clock() const { return *options_.player.clock; }

  private:
    Options options_;
};

}  // namespace tolvane::playback
