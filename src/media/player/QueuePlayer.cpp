/*
 * Runs a queue of items on the main thread, with the front item current. The first two items get
 * an ItemPipeline, so the next one is decoding before the current one ends. Files further down get
 * only a MediaProbe to learn their length, or copy it from a queued item of the same file. Each
 * update call re-anchors provisional times, polls probes and pipelines, removes items that ended
 * at their exact boundary, fires time observers, completes prerolls and seeks, and runs
 * deliveries_. publishAudio republishes the first two items to the audio thread after each change;
 * audioEpoch_ rises at every jump. Handlers are handed to post rather than called inline.
 */
#include "media/player/QueuePlayer.h"

#include <algorithm>
#include <cmath>

#include "media/audio/AudioMixer.h"
#include "media/player/ItemPipeline.h"
#include "media/player/MediaProbe.h"

namespace tolvane::media {

QueuePlayer::QueuePlayer(Options options) : options_(options), clock_(options.clock) {
    // audio_ starts inaudible; publishAudio turns it on through setAudible once the rate, the
    // volume and an item's sound allow it.
    if (options_.mixer != nullptr) {
        // Silent until something plays.
        options_.mixer->addSource(&audio_, false);
    }
}

QueuePlayer::~QueuePlayer() {
    if (options_.mixer != nullptr) {
        options_.mixer->removeSource(&audio_);
    }
    // The empty snapshot drops the sound's references to the pipelines, and detach drops the
    // items' own, so an item that outlives the player keeps no decoder and no player pointer.
    audio_.publish({});
    for (auto& item : items_) {
        detach(*item);
    }
}

// update may be given a refresh time later than now; taking the larger value keeps the player's
// time from going back between refreshes.
double QueuePlayer::playerHost() const {
    return std::max(clock_->now(), lastUpdateHost_);
}

double QueuePlayer::anchorHost() {
    // Within a refresh the main thread is on time for, the refresh it was brought to is the
    // next one the screen shows; once that has passed (or before the first), only the next
    // update tells which is.
    const double host = playerHost();
    // Hosts recorded here are matched in update against the current timebase's anchor, which is
    // then moved to that refresh's host.
    if (options_.timeFromRefreshes && clock_->now() > lastUpdateHost_) {
        provisionalHosts_.push_back(host);
    }
    return host;
}

std::shared_ptr<PlayerItem> QueuePlayer::currentItem() const {
    return items_.empty() ? nullptr : items_.front();
}

// keepOpen is true only for the first two queue positions. Those items get a pipeline and lose any
// probe. Items further down lose their pipeline and, if they are files of unknown length, get a
// probe. Failed items are left as they are.
void QueuePlayer::probe(PlayerItem& item, bool keepOpen) {
    if (item.status_ == ItemStatus::failed) {
        return;
    }
    // Media are opened on the item's own thread, never here: a file on a mount that stopped
    // answering must not hold up the caller.
    const bool synchronous = options_.synchronousDecoding;
    if (keepOpen) {
        item.probe_.reset();
        if (item.pipeline_) {
            return;
        }
        item.pipeline_ = std::make_shared<ItemPipeline>(
            item.source_, item.range_,
            synchronous ? ItemPipeline::Mode::synchronous : ItemPipeline::Mode::threaded,
            options_.limits);
        if (synchronous) {
            item.pipeline_->openNow();
        }
        return;
    }
    // This is reached by an item pushed down past the second position, for example by an insert
    // ahead of it.
    item.pipeline_.reset();
    // Streams are never probed, and an item whose length is known or already being probed needs
    // nothing more.
    if (item.info_ || item.probe_ || item.source_.kind != ItemSource::Kind::file) {
        return;
    }
    // A file queued again (a loop) is known from the item of it that is open or being opened:
    // opening it once more only to learn its length would take a decoder's memory for nothing.
    // Cached media are named by their address and never rewritten in place while queued.
    if (const PlayerItem* sibling = itemOfSameFile(item)) {
        if (sibling->info_) {
            item.applyInfo(*sibling->info_);
        }
        return;
    }
    item.probe_ = std::make_shared<MediaProbe>(item.source_, options_.limits, synchronous);
}

namespace {

bool sameFile(const ItemSource& a, const ItemSource& b) {
    return a.kind == ItemSource::Kind::file && b.kind == ItemSource::Kind::file &&
           a.location == b.location;
}

}  // namespace

// An item whose info is known is preferred. Otherwise the first one whose pipeline or probe is
// still opening is returned, and the caller waits for it through learnedMedium. Failed items and
// the item itself are skipped; the result is null if nothing matches.
const PlayerItem* QueuePlayer::itemOfSameFile(const PlayerItem& item) const {
    const PlayerItem* opening = nullptr;
    for (const auto& other : items_) {
        if (other.get() == &item || !sameFile(other->source_, item.source_) ||
            other->status_ == ItemStatus::failed) {
            continue;
        }
        if (other->info_) {
            return other.get();
        }
        if (!opening && (other->pipeline_ || other->probe_)) {
            opening = other.get();
        }
    }
    return opening;
}

// Called when from learned its medium or failed. Waiting items of the same file are those without
// info, pipeline or final status. They copy the info, or, if from failed, start their own probe
// unless one is already running.
void QueuePlayer::learnedMedium(const PlayerItem& from) {
    for (const auto& other : items_) {
        const bool waits = other.get() != &from && !other->info_ && !other->pipeline_ &&
                           other->status_ == ItemStatus::unknown &&
                           sameFile(other->source_, from.source_);
        if (!waits) {
            continue;
        }
        if (from.info_) {
            other->probe_.reset();
            other->applyInfo(*from.info_);
        } else if (!other->probe_) {
            // The item it waited on failed: it finds out for itself.
            probe(*other, false);
        }
    }
}

void QueuePlayer::openItems() {
    for (size_t i = 0; i < items_.size(); ++i) {
        // probe opens the pipelines first, so applyPlaying reaches them and refreshStatus sees
        // their state.
        probe(*items_[i], i < 2);
    }
    applyPlaying();
    refreshStatus();
}

void QueuePlayer::applyPlaying() {
    for (size_t i = 0; i < items_.size(); ++i) {
        if (items_[i]->pipeline_) {
            // Only the front item plays, and only at a nonzero rate; the second stays open and
            // primed but idle.
            items_[i]->pipeline_->setPlaying(i == 0 && rate_ != 0);
        }
    }
}

std::optional<std::string> QueuePlayer::reasonForWaitingToPlay() const {
    if (rate_ == 0 || status_ == PlayerStatus::failed) {
        return std::nullopt;
    }
    if (items_.empty()) {
        return std::string(kWaitingWithNoItemToPlay);
    }
    if (items_.front()->status() == ItemStatus::unknown) {
        return std::string(kWaitingForItemToOpen);
    }
    return std::nullopt;
}

// A new item starts at host with its own time; its pipeline is restarted only if the start differs
// from the forward start at time zero. The epoch bump makes render resync, and timeJumped_ makes
// every observer fire at the next update.
void QueuePlayer::makeCurrent(double host, double itemTime) {
    PlayerItem& item = *items_.front();
    item.isCurrent_ = true;
    item.timebase_ = Timebase{host, itemTime, rate_, item.duration_};
    if (item.pipeline_ && (itemTime != 0 || direction_ == Direction::backward)) {
        item.pipeline_->restart(itemTime, direction_);
    }
    ++audioEpoch_;
    timeJumped_ = true;
    post([this] {
        if (currentItemHandler_) {
            currentItemHandler_();
        }
    });
}

// This undoes everything the player set on the item, so it can be inserted into a player again.
void QueuePlayer::detach(PlayerItem& item) {
    item.isCurrent_ = false;
    item.player_ = nullptr;
    item.pipeline_.reset();
    item.probe_.reset();
    item.timebase_.rate = 0;
}

void QueuePlayer::removeAt(size_t index, double host) {
    auto item = items_[index];
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
    detach(*item);
    // The sound holds the removed item's decoder until it is told what plays now; told before
    // the item moving up into the open pair opens, so that at a loop's end the decoder and
    // pictures of the loop that ended are gone before the loop after next starts decoding.
    const bool nextIsOpen = index == 0 && !items_.empty() && items_.front()->pipeline_;
    if (nextIsOpen) {
        makeCurrent(host, 0);
    }
    if (index != 0 || nextIsOpen) {
        publishAudio();
    }
    openItems();
    // A front item that was not open only got its pipeline in openItems, so it becomes current
    // after that; a backward restart in makeCurrent then reaches it.
    if (index == 0 && !nextIsOpen) {
        if (!items_.empty()) {
            makeCurrent(host, 0);
        } else {
            // With the queue emptied, the epoch still changes and the current-item handler still
            // runs.
            ++audioEpoch_;
            post([this] {
                if (currentItemHandler_) {
                    currentItemHandler_();
                }
            });
        }
    }
    publishAudio();
}

bool QueuePlayer::insert(const std::shared_ptr<PlayerItem>& item,
                         const std::shared_ptr<PlayerItem>& after) {
    // An item already in a player, this one included, is refused.
    if (!item || item->player_ != nullptr) {
        return false;
    }
    size_t position = items_.size();
    if (after) {
        const auto it = std::find(items_.begin(), items_.end(), after);
        if (it == items_.end()) {
            return false;
        }
        position = static_cast<size_t>(it - items_.begin()) + 1;
    }
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(position), item);
    item->player_ = this;
    openItems();
    // Position 0 is reached only when the queue was empty and after was null, so the inserted item
    // becomes current.
    if (position == 0) {
        makeCurrent(anchorHost(), 0);
    }
    publishAudio();
    return true;
}

void QueuePlayer::remove(const std::shared_ptr<PlayerItem>& item) {
    const auto it = std::find(items_.begin(), items_.end(), item);
    if (it != items_.end()) {
        removeAt(static_cast<size_t>(it - items_.begin()), anchorHost());
    }
}

void QueuePlayer::removeAllItems() {
    // Removing from the back leaves the front for last, so the current item is replaced only once
    // instead of at every removal.
    while (!items_.empty()) {
        removeAt(items_.size() - 1, anchorHost());
    }
}

void QueuePlayer::advanceToNextItem() {
    if (!items_.empty()) {
        removeAt(0, anchorHost());
    }
}

void QueuePlayer::setActionAtItemEnd(ActionAtItemEnd action) {
    actionAtItemEnd_ = action;
    publishAudio();
}

void QueuePlayer::setRate(float rate) {
    if (rate == rate_) {
        return;
    }
    const double host = anchorHost();
    const auto item = currentItem();
    double t = 0;
    if (item) {
        t = item->timebase_.timeAt(host);
        item->timebase_ = Timebase{host, t, rate, item->duration_};
    }
    rate_ = rate;
    applyPlaying();
    const Direction next =
        rate < 0 ? Direction::backward : (rate > 0 ? Direction::forward : direction_);
    if (next != direction_) {
        direction_ = next;
        if (item && item->pipeline_) {
            item->pipeline_->restart(t, next);
        }
        ++audioEpoch_;
    }
    timeJumped_ = true;
    publishAudio();
}

void QueuePlayer::setVolume(float volume) {
    volume_ = volume;
    publishAudio();
}

// The completion is held until update finds the current item primed, or is answered false at once
// when the player is not ready or has no item.
void QueuePlayer::preroll(float, Completion completion) {
    if (!completion) {
        return;
    }
    if (status_ != PlayerStatus::readyToPlay || !currentItem()) {
        post([completion] { completion(false); });
        return;
    }
    prerolls_.push_back(std::move(completion));
}

void QueuePlayer::cancelPendingPrerolls() {
    for (auto& completion : prerolls_) {
        post([completion] { completion(false); });
    }
    prerolls_.clear();
}

void QueuePlayer::seek(double itemTime, double, double, Completion completion) {
    // A seek still waiting is answered false before the new one replaces it.
    if (seekCompletion_) {
        post([previous = std::move(seekCompletion_)] { previous(false); });
        seekCompletion_ = nullptr;
    }
    const auto item = currentItem();
    if (!item || !item->pipeline_) {
        if (completion) {
            post([completion] { completion(false); });
        }
        return;
    }
    // The target is clamped to the item: -3 becomes 0, and 90 on a 60 s item becomes 60.
    double target = std::max(0.0, itemTime);
    if (std::isfinite(item->duration_)) {
        target = std::min(target, item->duration_);
    }
    item->timebase_ = Timebase{anchorHost(), target, rate_, item->duration_};
    item->pipeline_->restart(target, direction_);
    seekCompletion_ = std::move(completion);
    timeJumped_ = true;
    ++audioEpoch_;
    publishAudio();
}

double QueuePlayer::currentTime() const {
    const auto item = currentItem();
    return item ? item->timebase_.timeAt(playerHost()) : 0;
}

QueuePlayer::ObserverId QueuePlayer::addPeriodicTimeObserver(double interval,
                                                             std::function<void(double)> callback) {
    const ObserverId id = nextObserverId_++;
    observers_[id] = Observer{interval, std::move(callback)};
    return id;
}

void QueuePlayer::removeTimeObserver(ObserverId id) {
    observers_.erase(id);
}

// Polls each item's probe and pipeline. A ready probe is applied only while the item's status is
// still unknown. Pipeline info also updates the timebase's duration and republishes the sound,
// whose endSample depends on it.
void QueuePlayer::refreshStatus() {
    for (auto& item : items_) {
        if (item->probe_) {
            const auto state = item->probe_->state();
            if (state == MediaProbe::State::ready && item->status_ == ItemStatus::unknown) {
                item->applyInfo(*item->probe_->info());
                item->probe_.reset();
                learnedMedium(*item);
            } else if (state == MediaProbe::State::failed) {
                item->status_ = ItemStatus::failed;
                item->error_ = item->probe_->error();
                item->probe_.reset();
                learnedMedium(*item);
            }
        }
        if (!item->pipeline_) {
            continue;
        }
        const auto state = item->pipeline_->state();
        if (item->status_ == ItemStatus::unknown && state == ItemPipeline::State::ready) {
            if (const auto info = item->pipeline_->info()) {
                item->applyInfo(*info);
                item->timebase_.duration = item->duration_;
                publishAudio();
                learnedMedium(*item);
            }
        }
        if (item->status_ != ItemStatus::failed && state == ItemPipeline::State::failed) {
            item->status_ = ItemStatus::failed;
            item->error_ = item->pipeline_->error();
            learnedMedium(*item);
        }
        // Checked only while unset, so the handler is posted at most once per item.
        if (!item->losingPictures_) {
            item->losingPictures_ = item->pipeline_->keepsLosingPictures();
            if (item->losingPictures_ && losingPicturesHandler_) {
                post([handler = losingPicturesHandler_, item] { handler(item); });
            }
        }
    }
    PlayerStatus status = status_;
    const auto item = currentItem();
    // A failed player stays failed; otherwise the current item's status decides it, and the
    // handler is posted only on a change.
    if (status_ != PlayerStatus::failed && item) {
        if (item->status_ == ItemStatus::failed) {
            status = PlayerStatus::failed;
            error_ = item->error_;
        } else if (item->status_ == ItemStatus::readyToPlay) {
            status = PlayerStatus::readyToPlay;
        }
    }
    if (status != status_) {
        status_ = status;
        post([this] {
            if (statusHandler_) {
                statusHandler_();
            }
        });
    }
}

void QueuePlayer::processEnds(double host) {
    // The guard allows up to items_.size() + 1 passes, enough to drop a chain of short items that
    // all end within the look-ahead, and the loop cannot run without end.
    for (size_t guard = 0; guard <= items_.size(); ++guard) {
        const auto item = currentItem();
        if (!item || !std::isfinite(item->duration_) || rate_ <= 0 ||
            actionAtItemEnd_ != ActionAtItemEnd::advance) {
            return;
        }
        const Timebase& timebase = item->timebase_;
        if (timebase.rawTimeAt(host + options_.lookAhead) < item->duration_) {
            return;
        }
        // The next item starts exactly where this one ends, not at the refresh that noticed.
        const double boundary =
            timebase.anchorHost + (item->duration_ - timebase.anchorTime) / rate_;
        removeAt(0, std::min(boundary, host + options_.lookAhead));
    }
}

void QueuePlayer::notifyObservers(double host) {
    const auto item = currentItem();
    if (!item) {
        observedItem_ = nullptr;
        timeJumped_ = false;
        return;
    }
    const double t = item->timebase_.timeAt(host);
    // After a jump or an item change every observer fires. Otherwise an observer fires when the
    // time crosses a multiple of its interval: with interval 0.5, 0.9 to 1.1 gives floors 1 and 2
    // going forward, and 1.1 to 0.9 gives ceilings 3 and 2 going back.
    const bool jumped = timeJumped_ || observedItem_ != item.get();
    for (const auto& [id, observer] : observers_) {
        bool fire = jumped;
        if (!fire && observer.interval > 0) {
            const double from = observedTime_ / observer.interval;
            const double to = t / observer.interval;
            fire = (t > observedTime_ && std::floor(to) > std::floor(from)) ||
                   (t < observedTime_ && std::ceil(to) < std::ceil(from));
        }
        if (fire) {
            post([this, id = id, t] {
                // The id is looked up when the job runs, so an observer removed before delivery is
                // not called.
                const auto it = observers_.find(id);
                if (it != observers_.end()) {
                    it->second.callback(t);
                }
            });
        }
    }
    observedItem_ = item.get();
    observedTime_ = t;
    timeJumped_ = false;
}

void QueuePlayer::update(double hostTime) {
    // Host times passed to update never go backward, even if a caller passes an earlier refresh.
    const double host = std::max(hostTime, lastUpdateHost_);
    lastUpdateHost_ = host;
    if (!provisionalHosts_.empty()) {
        // Time set between refreshes runs from the refresh it is first shown at, so that the
        // item's frames begin on refreshes, not at whatever moment the main thread got to it.
        const auto item = currentItem();
        if (item && item->timebase_.rate != 0 &&
            std::find(provisionalHosts_.begin(), provisionalHosts_.end(),
                      item->timebase_.anchorHost) != provisionalHosts_.end()) {
            item->timebase_.anchorHost = host;
            publishAudio();
        }
        provisionalHosts_.clear();
    }
    refreshStatus();
    processEnds(host);
    notifyObservers(host);

    const auto item = currentItem();
    // isPrimed is asked only while a preroll or seek waits. Waiters are answered false when there
    // is no item or pipeline left.
    const bool primed = item && item->pipeline_ && (!prerolls_.empty() || seekCompletion_) &&
                        item->pipeline_->isPrimed(item->timebase_.timeAt(host));
    if (!prerolls_.empty() && (primed || !item || !item->pipeline_)) {
        for (auto& completion : prerolls_) {
            post([completion, primed] { completion(primed); });
        }
        prerolls_.clear();
    }
    if (seekCompletion_ && (primed || !item || !item->pipeline_)) {
        post([completion = std::move(seekCompletion_), primed] { completion(primed); });
        seekCompletion_ = nullptr;
    }

    // Taking the list first means a job that queues another delivery gets it run at the next
    // update.
    auto work = std::move(deliveries_);
    deliveries_.clear();
    for (auto& job : work) {
        job();
    }
}

void QueuePlayer::publishAudio() {
    PlayerAudio::Snapshot snapshot;
    // endSample is the duration rounded to whole samples, or INT64_MAX for an unknown or
    // indefinite length, so render never crosses into the next item for it.
    const auto entry = [](const PlayerItem& item) {
        PlayerAudio::Entry e;
        e.pipeline = item.pipeline_;
        e.timebase = item.timebase_;
        e.endSample = std::isfinite(item.duration_)
                          ? std::llround(item.duration_ * audio::kSampleRate)
                          : INT64_MAX;
        e.id = &item;
        return e;
    };
    if (!items_.empty()) {
        snapshot.current = entry(*items_[0]);
    }
    if (items_.size() > 1) {
        snapshot.next = entry(*items_[1]);
    }
    snapshot.advances = actionAtItemEnd_ == ActionAtItemEnd::advance;
    snapshot.rate = rate_;
    snapshot.volume = volume_;
    snapshot.epoch = audioEpoch_;
    if (options_.mixer != nullptr) {
        // An item whose medium is not open yet may have sound; one known to have none has not.
        const auto mayHaveSound = [](const PlayerItem& item) {
            return item.status_ != ItemStatus::failed && (!item.info_ || item.info_->hasAudio);
        };
        // This mirrors render, which is silent at rates of zero or below. The next item counts
        // only when the player advances into it.
        const bool heard =
            snapshot.rate > 0 && snapshot.volume > 0 &&
            ((snapshot.current.pipeline && mayHaveSound(*items_[0])) ||
             (snapshot.advances && snapshot.next.pipeline && mayHaveSound(*items_[1])));
        options_.mixer->setAudible(&audio_, heard);
    }
    audio_.publish(std::move(snapshot));
}

}  // namespace tolvane::media
