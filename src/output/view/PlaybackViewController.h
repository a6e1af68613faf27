#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/NotificationCenter.h"
#include "output/dimming/ScreenDimming.h"
#include "output/manager/PlaybackDisplay.h"
#include "output/overlay/PlayerOverlays.h"
#include "output/resume/ResumeCountdown.h"
#include "output/view/PlaybackController.h"
#include "output/view/PlaybackState.h"
#include "output/view/PlayerViews.h"
#include "output/view/SceneViewPort.h"

namespace tolvane::base {
class Clock;
class UserDefaults;
}  // namespace tolvane::base
namespace tolvane::model {
class MediaContainerServices;
class Slide;
}  // namespace tolvane::model
namespace tolvane::state {
class PlaybackPersistance;
}
namespace tolvane::playback {
class PlaybackEnvironment;
class FrameSource;
class FrameSourceSlideQueue;
}  // namespace tolvane::playback

namespace tolvane::output {

class PlaybackManager;
class PlaybackServing;
class ScreenBrightnessDevices;

// The controller of one player window and so of one output: once per display refresh it pulls
// the output's next frame from the frame-source tree and hands it to the scene, keeps the
// output's visible state (expecting a slide's first frame, playing, stalled), declares a stall
// when the sources produce nothing for their stalling delay, and decides which of the window's
// overlays show. It is also the display its manager reports and dims through. Main thread only.
class PlaybackViewController : public PlaybackDisplay,
                               public PlaybackController,
                               public std::enable_shared_from_this<PlaybackViewController> {
  public:
    struct Services {
        std::shared_ptr<SceneViewPort> sceneView;
        std::unique_ptr<ScreenDimming> dimming;      // none: dimming without a display
        const base::Clock* clock = nullptr;          // none: the monotonic clock
        base::NotificationCenter* center = nullptr;  // none: the default centre
        // The screen the window is on; none without one. Windowed mode reports none anyway.
        std::function<std::optional<ScreenName>()> screen;
        // "WindowedPlayerMode"; none: read from the user defaults.
        std::function<bool()> windowedPlayerMode;
        // Makes the output with this number when the view loads.
        std::function<std::shared_ptr<PlaybackManager>(int tag)> makeManager;
        PlaybackServing* server = nullptr;  // none: the process's server
        // Where the output's state was stored before a restart; none: the shared store.
        state::PlaybackPersistance* store = nullptr;
        base::UserDefaults* defaults = nullptr;                // none: the standard defaults
        playback::PlaybackEnvironment* environment = nullptr;  // none: the shared one
        // The container a show chosen on the player loads from; none: the process's.
        std::function<std::shared_ptr<model::MediaContainerServices>()> mediaContainer;
        // Where the brightness of the window's screen is found; none: no screen's brightness
        // can be read or set.
        ScreenBrightnessDevices* brightness = nullptr;
    };

    static std::shared_ptr<PlaybackViewController> make(Services services);
    ~PlaybackViewController() override;
    PlaybackViewController(const PlaybackViewController&) = delete;
    PlaybackViewController& operator=(const PlaybackViewController&) = delete;

    // Hides what is hidden until needed, takes the output with the lowest free number from the
    // server and matches the views to it. Refreshes start when a display link is attached.
    void viewDidLoad();
    // The window is about to show: the identification text names the output.
    void viewWillAppear();
    // Any user default or the controller's playback defaults changed.
    void updateForUserDefaults();
    // The window may be on another screen: dimming follows it to that screen's brightness
    // device, and the screen it left gets its own brightness back.
    void screenDidChange();

    // The output. Setting it lets the old one go and takes the new one on: its scene
    // rectangle, its display and the observation of its loading and slide changes.
    const std::shared_ptr<PlaybackManager>& playbackManager() const { return playbackManager_; }
    void setPlaybackManager(std::shared_ptr<PlaybackManager> manager);

    // One display refresh; `nextVSync` is the host time of the coming refresh.
    void vsync(double nextVSync);
    // After each refresh: the display's measured rate, then the resume countdown's step.
    void didRefresh(double measuredRefreshRate);

    // A show of the one slide chosen on the player, played with the local settings and
    // stored for the next launch; none resets the output to an empty show. Played in its turn
    // after the controller's states received before it; stored, and the controller's defaults
    // let go, when chosen, in the order of the states and defaults received.
    void playLocally(const std::optional<model::SlideData_v1>& slideData) override;

    // Goes to the slide after the current one (the first after the last); a click does this.
    // Behind a show being prepared it takes its turn after the states received before it.
    void goToNextSlide();

    // Asks for one frame update even where the next refresh would skip it.
    void setForceUpdate() { forceUpdate_ = true; }

    // True when no refresh can change what the output shows until something is done on the
    // main thread: a still is up or the output has no slide (its waiting screen), nothing
    // plays, loads, counts down or waits for a date, and no diagnostics are shown.
    bool changesOnlyWhenTold() const;

    PlaybackState playbackState() const { return playbackState_; }
    const PlayerViews& views() const { return views_; }
    PlayerOverlays& overlays() { return overlays_; }
    // The last 64 frame updates, newest in bit 0: set where a new frame was shown.
    std::uint64_t debugVSyncRefreshes() const { return debugVSyncRefreshes_; }
    double nextVSync() const { return nextVSync_; }
    ScreenDimming& dimming() { return *dimming_; }
    ResumeCountdown& resume() { return *resume_; }

    // --- PlaybackDisplay
    double measuredRefreshRate() const override { return measuredRefreshRate_; }
    std::vector<std::int64_t> renderingSize() const override;
    std::optional<std::string> renderStack() const override;
    std::optional<ScreenName> directDisplayID() const override;
    std::uint64_t presentedFrames() const override;
    std::uint64_t missedRefreshes() const override;
    std::optional<double> screenBrightness() const override;
    void setScreenBrightness(std::optional<double> brightness) override;
    std::optional<bool> screenBrightnessApply() const override;
    void setScreenBrightnessApply(std::optional<bool> apply) override;
    std::optional<bool> autoDim() const override;
    void setAutoDim(std::optional<bool> autoDim) override;
    bool isDimmed() const override;
    void setDisplayBrightness(double brightness) override;
    void updateDimming(bool force) override;
    // The resume countdown stops: the stored state is not played over the controller's.
    void controllerStateWillApply() override;
    void stateWillApply() override;
    // Called whenever a state is about to be applied.
    void setStateNews(std::function<void()> news) { stateNews_ = std::move(news); }

    // Which views show for the track and state; also sets the track's dimming wishes.
    void updateStateViews();
    void loadingStateDidChange();
    void currentSlideDidChange();
    // The notice naming the controller that holds the output, or the options hint.
    void updateOptionsAndLockView();

  private:
    explicit PlaybackViewController(Services services);

    void updateFrame();
    // The waiting screen's line naming a medium that could not be had; the waiting screen
    // comes up over the picture while the current slide's own medium is the one missing.
    void updateLoadError();
    // The diagnostic text and layout boxes for the switches in force; the end of every frame
    // update.
    void updateDiagnostics();
    playback::PlaybackEnvironment& environment() const;
    void resetStallingDate();
    // Moves to `state`; the views follow when that is a change (into `stalled` only from a
    // state before it).
    void enterState(PlaybackState state);
    void clearFrame();
    std::shared_ptr<playback::FrameSourceSlideQueue> slideQueue() const;
    std::shared_ptr<model::Slide> currentSlide() const;
    double now() const;
    PlaybackServing* server() const;
    bool isWindowedMode() const;

    Services services_;
    std::shared_ptr<SceneViewPort> sceneView_;
    std::unique_ptr<ScreenDimming> dimming_;
    std::shared_ptr<PlaybackManager> playbackManager_;
    base::ScopedObserver managerSlideObserver_;
    base::ScopedObserver managerLoadingObserver_;
    base::ScopedObserver currentSlideObserver_;
    base::ScopedObserver defaultsObserver_;
    base::ScopedObserver playbackDefaultsObserver_;
    base::ScopedObserver lockedStateObserver_;
    base::ScopedObserver remoteControlObserver_;
    std::unique_ptr<ResumeCountdown> resume_;

    PlayerViews views_;
    PlayerOverlays overlays_;
    PlaybackState playbackState_ = PlaybackState::playing;
    std::optional<double> stallingDate_;
    bool waitingFirstFrame_ = true;
    double nextVSync_ = 0;
    std::uint64_t debugVSyncRefreshes_ = 0;
    double measuredRefreshRate_ = 0;
    std::shared_ptr<model::Slide> lastShownSlide_;
    bool forceUpdate_ = false;
    std::function<void()> stateNews_;
    bool currentSlideFailed_ = false;
    // The screen whose brightness dimming has or is waiting for, and the number of the latest
    // search: a device found for a screen the window has since left is not taken.
    std::optional<ScreenName> brightnessScreen_;
    std::uint64_t brightnessSearches_ = 0;
};

}  // namespace tolvane::output
