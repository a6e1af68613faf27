#pragma once

#include <functional>
#include <memory>

#include "model/Layer.h"
#include "model/MediaServices.h"

namespace tolvane::media {
class DownloadProgress;
}
namespace tolvane::playback {
class PlaybackEnvironment;
}

namespace tolvane::output {

// Makes one layer's medium available for an output. The outcome goes to the layer
// (`didLoadMedia`, which passes it on to the completion) exactly once: before `load` returns
// when the medium is at hand or cannot be had, otherwise later on the main queue. Main thread.
class MediaLoader {
  public:
    using Completion = std::function<void(const model::MediaLoadResult&)>;

    virtual ~MediaLoader() = default;

    // The progress of the download it started; none when it answered at once.
    virtual std::shared_ptr<media::DownloadProgress> load(
        const std::shared_ptr<model::Layer>& layer, const model::MediaName& name,
        model::LayerKind kind, playback::PlaybackEnvironment& environment,
        Completion completion) = 0;
};

// Loads through the container of the layer's composition: a media container downloads from
// the controller; any other container only finds what it already holds.
class ContainerMediaLoader final : public MediaLoader {
  public:
    std::shared_ptr<media::DownloadProgress> load(const std::shared_ptr<model::Layer>& layer,
                                                  const model::MediaName& name,
                                                  model::LayerKind kind,
                                                  playback::PlaybackEnvironment& environment,
                                                  Completion completion) override;
};

}  // namespace tolvane::output
