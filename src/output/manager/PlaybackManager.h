#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/NotificationCenter.h"
#include "image/Geometry.h"
#include "model/OrientationOptions.h"
#include "model/SettingEnums.h"
#include "output/manager/AsideRelease.h"
#include "output/manager/HandSettings.h"
#include "output/manager/LocalChange.h"
#include "output/manager/MediaLoader.h"
#include "output/manager/PlaybackDisplay.h"
#include "output/manager/PlaybackOutput.h"
#include "output/manager/ScreenReportSources.h"
#include "output/manager/UndecodableClips.h"
#include "playback/CanvasInfo.h"
#include "playback/FrameSourceLayer.h"
#include "state/PlayerInfo.h"

namespace tolvane::model {
class Composition;
class Layer;
struct MediaLoadError;
class Slide;
}  // namespace tolvane::model
namespace tolvane::playback {
class FrameSourcePlayer;
class PlaybackEnvironment;
struct PipelineStall;
}  // namespace tolvane::playback
namespace tolvane::state {
class PlaybackPersistance;
}

namespace tolvane::output {

class DisplayModes;
struct PreparedShow;

// Posted by a manager (object: the manager) when what its output shows may have changed, when
// its loading progressed and when its playback was held or released.
inline constexpr std::string_view kManagerCurrentSlideDidChange = "currentSlideDidChange";
inline constexpr std::string_view kLoadingStateDidChange = "loadingStateDidChange";
inline constexpr std::string_view kPlayingStateDidChange = "playingStateDidChange";

// Trace lines of a rebuild.
inline constexpr std::string_view kPipelineStalledLine =
    "AV Queue Pipeline Stalled, reseting playback";
inline constexpr std::string_view kCleanedStagingAreaLine = "Cleaned staging area";

// What a manager works with. Every member left empty is the program's own.
struct PlaybackManagerServices {
    // Makers, queue and clock of the frame-source tree; without a factory, the program's
    // media factory.
    playback::FrameSourceLayer::Services frameSources{};
    std::shared_ptr<MediaLoader> mediaLoader;              // none: ContainerMediaLoader
    playback::PlaybackEnvironment* environment = nullptr;  // none: the shared environment
    state::PlaybackPersistance* persistence = nullptr;     // none: the shared store
    // The screens' modes; none: modes are neither listed nor set.
    DisplayModes* displayModes = nullptr;
    // Cleans the media caches; none: MediaContainer::cleanCaches.
    std::function<void(bool notify, bool includingPersistent)> cleanCaches;
    // The container of a new empty show; none: the process-wide media container.
    std::function<std::shared_ptr<model::MediaContainerServices>()> processMediaContainer;
    ScreenReportSources report;
    // A show of this many slides or more is prepared on a worker thread before it is applied.
    std::size_t preparedShowSlides = 1000;
    // Lets go of a finished preparation, which may hold the last reference to a show's record,
    // off the main thread; none: a thread of the manager's own.
    std::function<void(std::shared_ptr<const void>)> releaseAside;
};

// The controller of one playback output: holds the root of the output's frame-source tree
// and everything that decides what it shows (the screen's look, the player identifier, the
// track, mute, frozen and loading states, a go-to that waits for loading), loads the show's
// media one layer at a time, applies the screen states the controller sends and reports the
// output's state back. Rebuilds its show when any video pipeline stalls or the media caches
// are cleaned. Main thread only.
class PlaybackManager final : public PlaybackOutput,
                              public playback::LayoutEditing,
                              public std::enable_shared_from_this<PlaybackManager> {
  public:
    struct PendingGoTo {
        std::shared_ptr<model::Slide> slide;
        std::optional<double> seek;
    };
    struct LoadingInfo {
        std::shared_ptr<model::Layer> layer;
        std::shared_ptr<media::DownloadProgress> progress;  // set for a download
    };

    // Builds the tree over `composition`, starts loading and goes to the first slide.
    static std::shared_ptr<PlaybackManager> make(std::shared_ptr<model::Composition> composition,
                                                 int tag, PlaybackManagerServices services = {});
    ~PlaybackManager() override;
    PlaybackManager(const PlaybackManager&) = delete;
    PlaybackManager& operator=(const PlaybackManager&) = delete;

    // --- PlaybackOutput
    int tag() const override { return tag_; }
    // "Mac" for the first output, "Mac#2", "Mac#3", ... for the others.
    std::string localName() const override;
    // A state carrying a show of many slides is applied once the show is prepared on a worker
    // thread; states that come for this output meanwhile are applied after it, in order. Each
    // is stored when it comes, so that a player ended before the show is up resumes it.
    void apply(const state::GScreenState& screenState, bool persist) override;
    void applyOwned(state::GScreenState&& screenState, bool persist) override;
    // A show received is being prepared; it and the states and changes after it are not
    // applied yet.
    bool isPreparingShow() const { return preparation_ != nullptr; }
    // A change made on this machine: made at once, or while a show is being prepared, in its
    // turn after the states received before it, so that an older state neither undoes it nor
    // comes after it. Reads of the hand settings see it meanwhile.
    void changeLocally(LocalChange change);
    // The hand settings as they stand once what waits behind a show being prepared has taken
    // effect: what a panel shows and builds its toggles on.
    HandSettings handSettings() const;
    state::GScreenInfo screenInfo(const OutputSequencing& sequencing) override;
    void showEmptyComposition() override;
    std::optional<OutputDisplayStatus> displayStatus() const override;

    // --- What the output shows
    bool mute() const { return mute_; }
    // Sets the sound off or on; the tree's volume follows.
    void setMute(bool mute);
    const std::optional<std::string>& playerID() const { return playerID_; }
    void setPlayerID(std::optional<std::string> playerID);
    const image::Rect& sceneRect() const { return sceneRect_; }
    void setSceneRect(const image::Rect& rect);
    const state::PlayerInfo& playerInfo() const { return playerInfo_; }
    void setPlayerInfo(const state::PlayerInfo& info);
    model::SpecialTrack currentTrackID() const { return currentTrackID_; }
    void setCurrentTrackID(model::SpecialTrack track);

    // The layer the current slide shows; none without one.
    std::shared_ptr<model::Layer> liveLayer() const;

    const std::shared_ptr<playback::FrameSourcePlayer>& compositionFrameSource() const {
        return compositionFrameSource_;
    }
    const std::shared_ptr<model::Composition>& composition() const;
    // Replaces the tree with one over `composition`; loading is the caller's to start.
    void setComposition(std::shared_ptr<model::Composition> composition);

    std::shared_ptr<PlaybackDisplay> displayController() const { return displayController_.lock(); }
    void setDisplayController(std::weak_ptr<PlaybackDisplay> display) {
        displayController_ = std::move(display);
    }

    // --- Playing state: plays while not loading, paused or frozen
    bool isPaused() const { return isPaused_; }
    void setPaused(bool paused) { isPaused_ = paused; }
    bool isFrozen() const { return isFrozen_; }
    void setFrozen(bool frozen) { isFrozen_ = frozen; }
    // Sets the tree's rate from the states above and carries out a pending go-to.
    void updatePlayingState();

    // --- Slides
    std::shared_ptr<model::Slide> slideAfter(const std::shared_ptr<model::Slide>& slide) const;
    // The current slide when `current` (else the first), or the slide at 1-based `number`
    // (below 1 counts as 1; beyond the show gives the first).
    std::shared_ptr<model::Slide> slide(std::optional<std::int64_t> number, bool current) const;
    void goToSlide(std::optional<std::int64_t> number, bool current, std::optional<double> seek);
    std::optional<std::int64_t> currentSlideNumber() const;
    const std::optional<PendingGoTo>& pendingGoToSlide() const { return pendingGoToSlide_; }

    // Rebuilds the show from its current record and loads it again, staying on its slide.
    void reset();

    // --- Loading
    bool isLoading() const { return isLoading_; }
    const std::optional<LoadingInfo>& loadingInfo() const { return loadingInfo_; }
    std::int64_t retry() const { return retry_; }
    // One loading pass: with `resetFailures`, media given up on are tried again; `goTo` is
    // recorded and carried out when the playing state is next updated.
    void loadNextMedia(bool resetFailures, std::shared_ptr<model::Slide> goTo,
                       std::optional<double> seek);
    // The overlay layers, then every slide's base layers, in order.
    std::vector<std::shared_ptr<model::Layer>> loadingList() const;
    // Calls `visit` with the layers of that list in its order, without making the list, until
    // it returns false.
    void forEachLayerToLoad(
        const std::function<bool(const std::shared_ptr<model::Layer>&)>& visit) const;
    // A layer whose medium could not be had, with why: the current slide's base layer first,
    // then the others in loading order; none while every medium is there.
    struct LoadFailure {
        std::string layerName;
        std::string reason;
        bool ofCurrentSlide = false;  // the current slide's base layer failed
    };
    std::optional<LoadFailure> loadFailure() const;
    // Whether some layer of the show holds a load error; answered without walking the show.
    bool anyLayerHoldsLoadError() const;

    // --- The canvas handed to the tree
    image::Rect canvasRect() const;
    playback::CanvasInfo canvasInfo() const;
    // The computer's name, then "#" and the output number for every output but the first.
    std::string nodeName() const override;
    // Why the video showing the current slide waits to play (the shared blank source stands in
    // without a slide queue); none for other sources and while nothing waits.
    std::optional<std::string> waitingReason() const;

    // --- LayoutEditing
    bool isLayer() const override { return false; }
    playback::LayoutEditingMode layoutEditingMode() const override;
    bool isGeneric() const override { return !playerID_; }
    image::Rect editingFrame() const override;

  private:
    struct LoadTicket;

    PlaybackManager(int tag, PlaybackManagerServices services);
    void start(std::shared_ptr<model::Composition> composition);

    void observeSlideQueue();
    void pushCanvas();
    // Tells the decoders' picture memory what this output now plays.
    void reportPlayedPictures();
    void applyVolumeRule();
    void setIsLoading(bool loading);
    void slideDidChange();
    void post(std::string_view name);

    // Loading
    // Gives the layers that cannot play on this machine (an NDI layer without an NDI runtime)
    // their failure, so that the output and the controller see it.
    void markUnplayableLayers(const std::vector<std::shared_ptr<model::Layer>>& list);
    std::shared_ptr<media::DownloadProgress> startLoad(const std::shared_ptr<model::Layer>& layer,
                                                       const std::shared_ptr<LoadTicket>& ticket);
    void mediaLoadDidFinish(const model::MediaLoadResult& result,
                            const std::shared_ptr<model::Layer>& layer, LoadTicket& ticket);
    void finishLoading();
    // The failed layer is tried again after a pause that doubles with each failure in a row.
    void scheduleRetry(const std::shared_ptr<model::Layer>& layer);
    // A stalled video pipeline rebuilds the output; stalls that follow one another closely
    // (a clip that fails again after every rebuild) rebuild it after growing pauses.
    void resetAfterStall();
    // A clip of this output that stalls its pipeline after every rebuild is given up: its
    // layers fail with the decoder's reason and the output is rebuilt without playing it.
    void pipelineStalled(const playback::PipelineStall* stall);
    // A clip of this output that keeps losing pictures while it plays on is logged once and
    // reported among the load failures; it goes on showing what can be decoded.
    void keepsLosingPictures(const playback::PipelineStall* losing);
    // Gives the layers of `composition` whose clip was given up their failure.
    void markUndecodableClips(const std::shared_ptr<model::Composition>& composition);
    // The error-log line of a medium that could not be had or shown.
    void logLoadFailure(const model::Layer& layer, const model::MediaLoadError& error) const;
    // A slide's medium arrived that the slide queue holds no ready base for.
    void notePreloadNeed(const model::Layer& layer);

    // Applying
    struct Preparation;
    bool preparesShow(const state::GScreenState& state) const;
    // The one road of every state: prepared when it brings a large show, queued behind a show
    // being prepared, else applied at once. `owned` is the state when the caller gave it up
    // or shares it, so that a large show is not copied on the main thread; none to copy
    // `state` only where it must be kept.
    void applyState(const state::GScreenState& state,
                    std::shared_ptr<const state::GScreenState> owned, bool persist);
    void receiveShow(std::shared_ptr<const state::GScreenState> state, bool persist);
    // Stores a controller's state as it came, shared with whoever holds it.
    void storeReceived(const std::shared_ptr<const state::GScreenState>& state);
    // Tells the view that a state comes.
    void stateWillApply(bool persist);
    // Applies every field of the state; the controller's states are stored with `persist`.
    void applyAtOnce(const state::GScreenState& state, bool persist, PreparedShow* prepared);
    // Stores a controller's state as the output's record to resume from.
    void storeApplied(const state::GScreenState& state);
    // A large show is prepared on a worker thread, then applied on a later turn of the main
    // queue; states for this output that come meanwhile wait for it, in order.
    void prepareApplying(std::shared_ptr<const state::GScreenState> state);
    // Adopts the prepared show; the preparation, which may hold the last reference to the
    // show's record, is let go of off the main thread.
    void finishPreparedApplying(std::shared_ptr<Preparation> preparation);
    void releaseAside(std::shared_ptr<const void> held);
    // What waits behind a show being prepared, in the order it came.
    void applyWaiting();
    // Applies at once what is being prepared and what waits behind it: before the show is
    // replaced or rebuilt, which must find every state and change received so far applied.
    void applyPreparedAtOnce();
    // When the output goes: what waits is not shown, but every state and chosen file in it was
    // stored when it came.
    void cancelPreparation();
    void applyComposition(const state::GScreenState& state, PreparedShow* prepared);
    void applyLayerPositions(const state::GScreenState& state);
    void applyLook(const state::GScreenState& state, const HandSettingsEdit& hand);
    void applyDisplay(const state::GScreenState& state, PlaybackDisplay& display);
    void runCommands(const state::GScreenState& state);

    playback::PlaybackEnvironment& environment() const;
    state::PlaybackPersistance& persistence() const;

    bool mute_ = false;
    std::optional<std::string> playerID_;
    image::Rect sceneRect_{0, 0, 160, 90};
    state::PlayerInfo playerInfo_ = state::PlayerInfo::defaultValue();
    std::shared_ptr<playback::FrameSourcePlayer> compositionFrameSource_;
    model::SpecialTrack currentTrackID_ = model::SpecialTrack::playback;
    std::weak_ptr<PlaybackDisplay> displayController_;
    std::int64_t retry_ = 0;
    bool isLoading_ = true;
    std::optional<LoadingInfo> loadingInfo_;
    bool isPaused_ = false;
    bool isFrozen_ = false;
    base::ScopedObserver pipelineStallObserver_;
    base::ScopedObserver undecodableMediumObserver_;
    base::ScopedObserver losingPicturesObserver_;
    base::ScopedObserver cleanedStagingAreaObserver_;
    base::ScopedObserver compositionCurrentSlideObserver_;
    const int tag_;
    std::optional<PendingGoTo> pendingGoToSlide_;
    // A failed layer waiting for its next try; passes meanwhile leave it waiting, and a pass
    // that finds another layer first (a new show) drops the wait.
    struct RetryWait {
        std::weak_ptr<model::Layer> layer;
        std::uint64_t generation = 0;
    };
    std::optional<RetryWait> retryWait_;
    std::uint64_t retryGeneration_ = 0;
    // Rebuilds after stalls in a row, when the last one was, and whether one is waiting.
    std::int64_t stallStreak_ = 0;
    std::optional<double> lastStallReset_;
    bool stallResetWaiting_ = false;
    UndecodableClips undecodableClips_;
    bool preloadsMissing_ = false;
    std::shared_ptr<Preparation> preparation_;
    // States received and changes made while a show is prepared: applied after it, in turn.
    std::deque<std::variant<std::shared_ptr<const state::GScreenState>, LocalChange>> waiting_;
    bool applyingAtOnce_ = false;
    AsideRelease asideRelease_;

    PlaybackManagerServices services_;
};

}  // namespace tolvane::output
