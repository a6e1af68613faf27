#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Clock.h"
#include "media/player/MediaTypes.h"
#include "media/player/PlayerAudio.h"
#include "media/player/PlayerItem.h"
#include "media/player/VideoOutput.h"

namespace tolvane::media {

namespace audio {
class AudioMixer;
}

// The reasons a playing player gives for showing no moving picture yet.
inline constexpr std::string_view kWaitingWithNoItemToPlay = "[waiting: no item to play]";
inline constexpr std::string_view kWaitingForItemToOpen = "[waiting: opening the item]";

// A queue of items played one after the other without a gap. Item time follows the injected
// host clock through each item's timebase. The owner calls update() with the host time of every
// coming refresh; item switches, end holds, time observers, status and item-change call-backs
// and completions all happen there, never inside the call that caused them. Only the current
// and the next item hold an open decoder; an item further down learns its length from another
// item of the same file when there is one. Main thread, except for the audio, which the mixer
// pulls on its own thread.
class QueuePlayer {
  public:
    struct Options {
        const base::Clock* clock = nullptr;  // required
        // Decode on the caller's thread exactly when asked (tests); otherwise one decode
        // thread per open item.
        bool synchronousDecoding = false;
        audio::AudioMixer* mixer = nullptr;
        OpenLimits limits;
        // How far ahead of an update's host time an item counts as ended, for callers whose
        // host times can be early by that much (v-blank times): the update that falls just
        // short of an item's end still starts the next item, at the end all the same. Such a
        // caller picks pictures as far ahead.
        double lookAhead = 0;
        // Times set between updates (a start, a seek, an item made current) run from the next
        // update rather than from the clock's present, for callers that update the player at
        // every refresh: an item's frames then begin on refreshes.
        bool timeFromRefreshes = false;
    };
    using Completion = std::function<void(bool finished)>;
    using ObserverId = uint64_t;

    explicit QueuePlayer(Options options);
    ~QueuePlayer();
    QueuePlayer(const QueuePlayer&) = delete;
    QueuePlayer& operator=(const QueuePlayer&) = delete;

    // Queue. `after` null appends. Fails for an item already queued (here or elsewhere) and for
    // an `after` that is not in this queue.
    bool insert(const std::shared_ptr<PlayerItem>& item, const std::shared_ptr<PlayerItem>& after);
    void remove(const std::shared_ptr<PlayerItem>& item);
    void removeAllItems();
    void advanceToNextItem();
    const std::vector<std::shared_ptr<PlayerItem>>& items() const { return items_; }
    std::shared_ptr<PlayerItem> currentItem() const;

    ActionAtItemEnd actionAtItemEnd() const { return actionAtItemEnd_; }
    void setActionAtItemEnd(ActionAtItemEnd action);

    PlayerStatus status() const { return status_; }
    const std::string& error() const { return error_; }

    // Why a player asked to play shows no moving picture yet: nothing is queued, or the
    // current item is still being opened. None while it plays, is paused or has failed.
    std::optional<std::string> reasonForWaitingToPlay() const;

    float rate() const { return rate_; }
    void setRate(float rate);
    // Starts at once, without waiting for buffers.
    void playImmediately(float rate) { setRate(rate); }
    float volume() const { return volume_; }
    void setVolume(float volume);

    // Completes with true once the current item has its picture (and sound) at the current
    // time decoded; with false when cancelled or when there is nothing to preroll.
    void preroll(float rate, Completion completion);
    void cancelPendingPrerolls();

    // Seeks the current item. The engine always lands exactly on the frame that covers the
    // target, which satisfies any tolerance.
    void seek(double itemTime, double toleranceBefore, double toleranceAfter,
              Completion completion = {});

    // Item time of the current item at the later of now and the last update's host time,
    // within 0 and its duration; 0 without an item.
    double currentTime() const;

    // Called with the current time whenever item time passes a multiple of `interval`, and
    // whenever time jumps (seek, rate change, item switch).
    ObserverId addPeriodicTimeObserver(double interval, std::function<void(double)> callback);
    void removeTimeObserver(ObserverId id);

    void setStatusHandler(std::function<void()> handler) { statusHandler_ = std::move(handler); }
    void setCurrentItemHandler(std::function<void()> handler) {
        currentItemHandler_ = std::move(handler);
    }
    // Called once for each item whose medium keeps losing pictures to damaged data while it
    // plays on; the item goes on playing what can be decoded.
    void setLosingPicturesHandler(std::function<void(const std::shared_ptr<PlayerItem>&)> handler) {
        losingPicturesHandler_ = std::move(handler);
    }

    // Brings the player to host time `hostTime` (the coming refresh) and delivers what is due.
    void update(double hostTime);

  private:
    struct Observer {
        double interval;
        std::function<void(double)> callback;
    };

    // The player's present: the clock, or the refresh it was last brought to when that is later.
    double playerHost() const;
    // The host time an item's time is set to run from outside an update: the player's present,
    // moved by the next update to the refresh that update is for (with `timeFromRefreshes`)
    // when the refresh the player was last brought to has already passed.
    double anchorHost();
    void openItems();
    // Tells each open item whether it plays: only the current one while the rate is not 0.
    void applyPlaying();
    void probe(PlayerItem& item, bool keepOpen);
    // Another queued item of the same file that knows the medium, else one being opened.
    const PlayerItem* itemOfSameFile(const PlayerItem& item) const;
    // Hands what `from` learned of its file (or that it failed) to the items waiting on it.
    void learnedMedium(const PlayerItem& from);
    void makeCurrent(double host, double itemTime);
    void detach(PlayerItem& item);
    void removeAt(size_t index, double host);
    void refreshStatus();
    void processEnds(double host);
    void notifyObservers(double host);
    void publishAudio();
    void post(std::function<void()> work) { deliveries_.push_back(std::move(work)); }

    Options options_;
    const base::Clock* clock_;
    std::vector<std::shared_ptr<PlayerItem>> items_;
    ActionAtItemEnd actionAtItemEnd_ = ActionAtItemEnd::advance;
    PlayerStatus status_ = PlayerStatus::unknown;
    std::string error_;
    float rate_ = 0;
    float volume_ = 1;
    Direction direction_ = Direction::forward;
    double lastUpdateHost_ = -1e300;
    // The hosts handed out since the last update that the next update replaces: an item
    // anchored at one of them runs from that update instead.
    std::vector<double> provisionalHosts_;
    uint64_t audioEpoch_ = 0;

    std::map<ObserverId, Observer> observers_;
    ObserverId nextObserverId_ = 1;
    bool timeJumped_ = false;
    const PlayerItem* observedItem_ = nullptr;
    double observedTime_ = 0;

    std::vector<Completion> prerolls_;
    Completion seekCompletion_;

    std::function<void()> statusHandler_;
    std::function<void()> currentItemHandler_;
    std::function<void(const std::shared_ptr<PlayerItem>&)> losingPicturesHandler_;
    std::vector<std::function<void()>> deliveries_;

    PlayerAudio audio_;
};

}  // namespace tolvane::media
