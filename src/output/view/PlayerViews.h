#pragma once

#include <memory>
#include <optional>
#include <string>

namespace tolvane::media {
class DownloadProgress;
}

namespace tolvane::output {

// What a player window shows besides the picture, as the view controller decides it; the
// window draws the visible parts as overlays over the scene.
struct PlayerViews {
    bool sceneViewHidden = false;
    // The identification and waiting screen (with its side panel).
    bool overlayViewHidden = false;
    std::string overlayTitle;
    bool progressViewHidden = true;
    std::shared_ptr<media::DownloadProgress> progress;
    // The name of the layer being loaded; none shows no text at all.
    std::optional<std::string> progressLabel;
    bool identificationLabelHidden = false;
    std::string identificationText;
    bool errorViewHidden = true;
    bool resumingViewHidden = true;
};

}  // namespace tolvane::output
