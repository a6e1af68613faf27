/*
 * Loads a layer's media through its composition's media container when that container is a
 * MediaContainer, which returns the download progress. Otherwise it only checks for a URL, reports
 * the result to the layer at once and returns no progress.
 */
#include "media/container/MediaContainer.h"
#include "model/Composition.h"
#include "output/manager/MediaLoader.h"
#include "playback/PlaybackEnvironment.h"

namespace tolvane::output {

std::shared_ptr<media::DownloadProgress> ContainerMediaLoader::load(
    const std::shared_ptr<model::Layer>& layer, const model::MediaName& name, model::LayerKind kind,
    playback::PlaybackEnvironment& environment, Completion completion) {
    const auto composition = layer->composition();
    const auto services = composition ? composition->mediaContainer() : nullptr;
    if (auto container = std::dynamic_pointer_cast<media::MediaContainer>(services)) {
        return container->loadMedia(name, kind, true, environment.downloadSettings(), layer,
                                    std::move(completion));
    }
    std::optional<model::MediaURL> found;
    if (services) {
        found = services->loadMediaForCheck(name, kind);
    }
    // Any other service, or none at all, finishes synchronously: a found URL is passed on, and a
    // missing one becomes a noURL error.
    layer->didLoadMedia(found ? model::MediaLoadResult(*found)
                              : model::MediaLoadResult(model::MediaLoadError::noURL()),
                        completion);
    return nullptr;
}

}  // namespace tolvane::output
