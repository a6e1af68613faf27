#include "playback/FrameSourceAVQueue.h"

#include <cmath>

#include "base/Log.h"
#include "playback/PlayerItemTag.h"

namespace tolvane::playback {
namespace {

// The player keeps times in seconds, not in a timescale of its own, so the tolerances use the
// smallest timescale a seek would get (600): two units of it. The player lands on the exact
// frame anyway, which satisfies any tolerance.
constexpr double kSeekTolerance = 2.0 / 600;

bool isPlayableDuration(double d) {
    return d > 0 && std::isfinite(d);
}

// Refreshes are asked for at the host time of the v-blank they show at, as foretold from the
// v-blanks before, which on a busy machine wanders by a few milliseconds either way (an X
// server without a display paces its v-blanks on a timer). A clip's time runs from a refresh,
// so its frames begin on refreshes; the frame for a refresh is picked this far into it, so that
// the wandering never decides between two frames: a steady cadence, each frame of a 30 fps clip
// on two 60 Hz refreshes. A quarter of a 60 Hz refresh also stays clear of the frames of 24 fps
// that begin half way through one.
constexpr double kRefreshTimeMargin = 1.0 / 240;

}  // namespace

media::QueuePlayer::Options FrameSourceAVQueue::playerOptions(media::QueuePlayer::Options options) {
    if (options.clock == nullptr) {
        options.clock = &base::MonotonicClock::shared();
    }
    options.lookAhead = kRefreshTimeMargin;
    options.timeFromRefreshes = true;
    return options;
}

FrameSourceAVQueue::FrameSourceAVQueue(media::QueuePlayer::Options options,
                                       base::NotificationCenter& center)
    : FrameSource(*playerOptions(options).clock), player_(playerOptions(options)), center_(center) {
    // A new source is silent until its owner gives it a volume.
    player_.setVolume(volume());
    // The handlers run inside player_.update(), which only this source calls, so `this` is
    // alive whenever they run.
    player_.setStatusHandler([this] { playerStatusDidChange(); });
    player_.setCurrentItemHandler([this] { playerCurrentItemDidChange(); });
    player_.setLosingPicturesHandler([this](const std::shared_ptr<media::PlayerItem>& item) {
        PipelineStall losing{std::nullopt, item->keepsLosingPictures().value_or(std::string())};
        if (const PlayerItemTag* tag = tagOf(*item)) {
            losing.key = tag->key;
        }
        center_.post(kFrameSourceAVQueueKeepsLosingPictures, sender(), std::move(losing));
    });
}

FrameSourceAVQueue::~FrameSourceAVQueue() {
    player_.cancelPendingPrerolls();
    player_.setStatusHandler({});
    player_.setCurrentItemHandler({});
    player_.setLosingPicturesHandler({});
    setEndBoundaryObserver(std::nullopt);
}

void FrameSourceAVQueue::setEndBoundaryObserver(
    std::optional<media::QueuePlayer::ObserverId> observer) {
    if (endBoundaryObserver_) {
        player_.removeTimeObserver(*endBoundaryObserver_);
    }
    endBoundaryObserver_ = observer;
}

void FrameSourceAVQueue::applyRate() {
    const float target = rate();
    if (player_.rate() == target) {
        return;
    }
    if (player_.rate() == 0 && isPrerolled()) {
        player_.playImmediately(target);
    } else {
        player_.setRate(target);
    }
    // The output counts as stalled when no frame came for about one second of media.
    if (target != 0) {
        stallingDelay = 1.01 / std::fabs(static_cast<double>(target));
    } else {
        stallingDelay.reset();
    }
    updateObservers();
}

double FrameSourceAVQueue::queuedDuration() const {
    const auto& items = player_.items();
    double total = 0;
    for (size_t i = 1; i < items.size(); ++i) {
        // An item not opened yet counts with its asset's duration.
        const double d = knownDuration(*items[i]);
        if (!std::isnan(d)) {
            total += d;
        }
    }
    return total;
}

bool FrameSourceAVQueue::insert(const std::shared_ptr<media::PlayerItem>& item,
                                const std::shared_ptr<media::PlayerItem>& after) {
    if (!player_.insert(item, after)) {
        return false;
    }
    item->addOutput(std::make_shared<media::VideoOutput>());
    if (!after) {
        isPrerolling_ = false;
        setIsPrerolled(false);
        preroll();
    }
    updateObservers();
    return true;
}

void FrameSourceAVQueue::updateObservers() {
    const auto& items = player_.items();
    if (items.size() >= 2) {
        // The player moves on to the next item by itself.
        player_.setActionAtItemEnd(media::ActionAtItemEnd::advance);
        setEndBoundaryObserver(std::nullopt);
        return;
    }
    // The last item stays on its last frame; the end observer parks it there and reports.
    player_.setActionAtItemEnd(media::ActionAtItemEnd::none);
    const double d = items.empty() ? 0 : items.front()->duration();
    if (!isPlayableDuration(d)) {
        setEndBoundaryObserver(std::nullopt);
        return;
    }
    setEndBoundaryObserver(
        player_.addPeriodicTimeObserver(d, [this, d](double) { endBoundaryReached(d); }));
}

void FrameSourceAVQueue::endBoundaryReached(double itemDuration) {
    const double now = player_.currentTime();
    const float r = player_.rate();
    if (now <= 0 && r < 0) {
        player_.setRate(0);
        player_.seek(0, kSeekTolerance, 0);
    } else if (now >= itemDuration && r > 0) {
        player_.setRate(0);
        player_.seek(itemDuration, 0, kSeekTolerance);
    } else {
        return;
    }
    // Parked at its end on purpose: not a stall.
    stallingDelay.reset();
    if (const auto owner = delegate.lock()) {
        owner->frameSourceDidReachEnd(*this);
    }
}

void FrameSourceAVQueue::preroll() {
    if (isPrerolling_ || isPrerolled() || prerollFailed() || !wantsPrerolling() ||
        player_.status() != media::PlayerStatus::readyToPlay) {
        return;
    }
    if (!player_.items().empty() && rate() == 0) {
        return;
    }
    isPrerolling_ = true;
    // Completions run inside player_.update() or are dropped with the player, never after the
    // source is gone.
    player_.preroll(1.0f, [this](bool finished) {
        isPrerolling_ = false;
        setIsPrerolled(finished);
        if (!finished) {
            setPrerollFailed(true);
        }
    });
}

void FrameSourceAVQueue::seek(double position) {
    // Nothing to seek to for an unknown or endless position (a live stream has no end).
    if (!std::isfinite(position)) {
        return;
    }
    player_.seek(position, kSeekTolerance, kSeekTolerance);
}

std::optional<double> FrameSourceAVQueue::currentTime() const {
    double now = player_.currentTime();
    if (const auto item = player_.currentItem(); item && !std::isnan(item->duration())) {
        now = std::min(now, item->duration());
    }
    return now;
}

std::optional<double> FrameSourceAVQueue::duration() const {
    const auto item = player_.currentItem();
    // Unknown until opened, endless for a live stream: neither is a position to seek to.
    if (!item || !media::isDefiniteDuration(item->duration())) {
        return std::nullopt;
    }
    return item->duration();
}

void FrameSourceAVQueue::setVolume(float volume) {
    FrameSource::setVolume(volume);
    player_.setVolume(volume);
}

void FrameSourceAVQueue::setRate(float rate) {
    FrameSource::setRate(rate);
    applyRate();
}

void FrameSourceAVQueue::setWantsPrerolling(bool wants) {
    FrameSource::setWantsPrerolling(wants);
    preroll();
}

void FrameSourceAVQueue::playerStatusDidChange() {
    if (player_.status() == media::PlayerStatus::failed) {
        PipelineStall stall{std::nullopt, player_.error()};
        if (const auto item = player_.currentItem()) {
            if (const PlayerItemTag* tag = tagOf(*item)) {
                stall.key = tag->key;
            }
        }
        center_.post(kFrameSourceAVQueuePipelineStalled, sender(), std::move(stall));
    } else {
        preroll();
    }
}

void FrameSourceAVQueue::playerCurrentItemDidChange() {
    updateObservers();
    center_.post(kFrameSourceAVQueueChangedItem, sender());
}

void FrameSourceAVQueue::updatePlayer(double hostTime) {
    player_.update(hostTime);
    // A stream's duration is known only once it has opened, after it was queued: its end
    // observer goes in then, or its end would never be reported.
    const auto& items = player_.items();
    if (!endBoundaryObserver_ && items.size() == 1 &&
        isPlayableDuration(items.front()->duration())) {
        updateObservers();
    }
}

void FrameSourceAVQueue::vsync(double hostTime) {
    // What the player delivers may make an owner let go of this source.
    const auto keepAlive = weak_from_this().lock();
    updatePlayer(hostTime);
}

std::optional<Frame> FrameSourceAVQueue::aquireNextFrame(double hostTime) {
    const auto keepAlive = weak_from_this().lock();
    updatePlayer(hostTime);
    const auto item = player_.currentItem();
    if (!item || item->outputs().empty()) {
        return std::nullopt;
    }
    media::VideoOutput& output = *item->outputs().front();
    // A frame is shown from its start: the margin counts a little before a start as the start
    // either way the clip plays, backward as well (where a late refresh would otherwise show
    // the frame before a refresh early). A paused picture is the one at its time.
    const double itemTime =
        output.itemTimeForHostTime(hostTime) + (player_.rate() != 0 ? kRefreshTimeMargin : 0);
    if (!output.hasNewFrameForItemTime(itemTime)) {
        return std::nullopt;
    }
    const auto decoded = output.copyFrameForItemTime(itemTime);
    if (!decoded) {
        return std::nullopt;
    }
    auto picture = images_.imageOf(*decoded);
    if (!picture) {
        if (!reportedUnshowableFrame_) {
            reportedUnshowableFrame_ = true;
            // The location is left out: a stream URL may carry a password.
            base::logError(base::Topic::playback, "Cannot show video frames of pixel format",
                           decoded->decoderFormat);
        }
        return std::nullopt;
    }
    Frame frame;
    frame.image = picture->oriented(item->orientation());
    frame.wantsExtendedDynamicRange = item->extendedDynamicRange();
    frame.dimmed = false;
    frame.blending = model::LayerBlending::normal;
    return frame;
}

}  // namespace tolvane::playback
