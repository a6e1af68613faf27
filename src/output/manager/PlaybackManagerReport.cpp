// The output's report to the controller, built afresh for every announcement.
#include "base/coding/RawEnum.h"
#include "model/Layer.h"
#include "output/displaymode/DisplayModes.h"
#include "output/manager/PlaybackManager.h"

namespace tolvane::output {
namespace {

constexpr std::int64_t kCapabilities = 7;
constexpr const char* kProfile = "macPlayer";

}  // namespace

state::GScreenInfo PlaybackManager::screenInfo(const OutputSequencing& sequencing) {
    state::GScreenInfo info;
    info.number = 1;
    info.local = true;
    info.name = nodeName();
    info.gamma = playerInfo_.curve;
    info.mute = mute_;
    info.content = model::ContentMode::transparent;
    info.trackID = std::string(base::coding::rawValue(currentTrackID_));
    info.slideNumber = currentSlideNumber();
    info.playing = !isFrozen_ && !isPaused_;
    info.seqclock = sequencing.seqclock;
    info.seqrealm = sequencing.seqrealm.value_or(0);
    info.profile = kProfile;
    info.version = services_.report.shortVersion;
    info.build = services_.report.buildVersion;
    info.capabilities = kCapabilities;

    if (auto display = displayController()) {
        info.refreshRate = display->measuredRefreshRate();
        info.size = display->renderingSize();
        info.renderStack = display->renderStack();
        if (const auto screen = display->directDisplayID(); screen && services_.displayModes) {
            info.availableModes = services_.displayModes->availableModes(*screen);
            info.displayMode = services_.displayModes->currentMode(*screen);
        }
    }

    info.battery = services_.report.battery();
    info.temp = services_.report.thermalState();
    info.vinputs = services_.report.videoInputs();
    info.isLoading = isLoading_;
    std::vector<std::string> failures;
    // Announcements go out several times a second: the show's layers are walked only while
    // one of them holds an error or some clip is known to lose pictures, and a layer's media
    // key is made only in the second case.
    const bool anyLosing = undecodableClips_.anyLosesPictures();
    if (anyLosing || anyLayerHoldsLoadError()) {
        forEachLayerToLoad([&](const std::shared_ptr<model::Layer>& layer) {
            // A clip that keeps losing pictures plays on, so its layer holds no error, yet the
            // controller learns of it like of one given up.
            bool failed = layer->loadError().has_value();
            if (!failed && anyLosing) {
                const auto key = layer->mediaKey();
                failed = key && undecodableClips_.losesPictures(*key);
            }
            if (failed) {
                failures.push_back(layer->state().name.value_or(std::string()));
            }
            return true;
        });
    }
    info.loadFailures = std::move(failures);
    return info;
}

std::optional<OutputDisplayStatus> PlaybackManager::displayStatus() const {
    const auto display = displayController();
    if (!display) {
        return std::nullopt;
    }
    OutputDisplayStatus status;
    status.measuredRefreshRate = display->measuredRefreshRate();
    for (const auto side : display->renderingSize()) {
        status.renderingSize.push_back(static_cast<int>(side));
    }
    status.renderStack = display->renderStack();
    status.presentedFrames = display->presentedFrames();
    status.missedRefreshes = display->missedRefreshes();
    return status;
}

}  // namespace tolvane::output
