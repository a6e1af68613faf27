#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/NotificationCenter.h"
#include "media/player/QueuePlayer.h"
#include "model/MediaKey.h"
#include "playback/DecodedFrameImage.h"
#include "playback/FrameSource.h"

namespace tolvane::playback {

// Both notifications are sent by the source as a `FrameSource` (the pointer its owners hold).
//
// Posted (object: the source, user info: a PipelineStall) when the player fails; the output's
// manager then resets the output.
inline constexpr std::string_view kFrameSourceAVQueuePipelineStalled =
    "frameSourceAVQueuePipelineStalled";

// Which clip failed the player, and why. Copied out at the post: the source may be gone by
// the time an observer on another turn reads it.
struct PipelineStall {
    std::optional<model::MediaKey> key;  // none for an item no layer made
    std::string reason;
};
// Posted (object: the source, user info: a PipelineStall) once for each item whose clip keeps
// losing pictures to damaged data while it plays on; nothing is rebuilt for it.
inline constexpr std::string_view kFrameSourceAVQueueKeepsLosingPictures =
    "frameSourceAVQueueKeepsLosingPictures";
// Posted (object: the source) when the player moves to another item; the layer source that owns
// the source tops its queue up again.
inline constexpr std::string_view kFrameSourceAVQueueChangedItem = "frameSourceAVQueueChangedItem";

// The base frame source of video files and streams: one queue player whose items each carry a
// video output. Its owner keeps the queue filled with what follows the current item (loops, the
// next slide's video), and the player moves on by itself without a gap. On every refresh it
// hands out the picture the current item shows at that refresh, if it is a new one.
//
// The player is brought to each refresh's host time by vsync() and aquireNextFrame(); status
// and item changes, the end observer and preroll completions are delivered there. Main thread.
class FrameSourceAVQueue : public FrameSource,
                           public std::enable_shared_from_this<FrameSourceAVQueue> {
  public:
    // `options.clock` (the host clock; it must outlive the source) defaults to the monotonic
    // clock.
    explicit FrameSourceAVQueue(
        media::QueuePlayer::Options options = {},
        base::NotificationCenter& center = base::NotificationCenter::defaultCenter());
    ~FrameSourceAVQueue() override;

    media::QueuePlayer& player() { return player_; }
    const media::QueuePlayer& player() const { return player_; }
    // The periodic observer that catches the end of a single remaining item.
    std::optional<media::QueuePlayer::ObserverId> endBoundaryObserver() const {
        return endBoundaryObserver_;
    }
    // Replaces the end observer, removing the previous one from the player.
    void setEndBoundaryObserver(std::optional<media::QueuePlayer::ObserverId> observer);
    bool isPrerolling() const { return isPrerolling_; }

    // Pushes `rate` to the player.
    virtual void applyRate();
    // Seconds of the queued items after the current one.
    virtual double queuedDuration() const;
    // Queues `item` after `after` (appends for none) with a new video output. With no previous
    // item the source prerolls anew. False when the player refuses the item (already queued,
    // or `after` not in this queue); nothing changes then.
    virtual bool insert(const std::shared_ptr<media::PlayerItem>& item,
                        const std::shared_ptr<media::PlayerItem>& after);
    // Sets the player's end behaviour and the end observer for the current queue.
    virtual void updateObservers();
    // Primes the player when wanted and allowed.
    virtual void preroll();

    void seek(double position) override;
    std::optional<double> currentTime() const override;
    std::optional<double> duration() const override;
    void setVolume(float volume) override;
    void setRate(float rate) override;
    void setWantsPrerolling(bool wants) override;
    std::optional<Frame> aquireNextFrame(double hostTime) override;
    void vsync(double hostTime) override;

  private:
    static media::QueuePlayer::Options playerOptions(media::QueuePlayer::Options options);
    // Brings the player to the refresh at `hostTime` and runs what it delivers.
    void updatePlayer(double hostTime);
    void playerStatusDidChange();
    void playerCurrentItemDidChange();
    void endBoundaryReached(double itemDuration);
    const void* sender() const { return static_cast<const FrameSource*>(this); }

    media::QueuePlayer player_;
    base::NotificationCenter& center_;
    std::optional<media::QueuePlayer::ObserverId> endBoundaryObserver_;
    bool isPrerolling_ = false;
    DecodedFrameImage images_;
    bool reportedUnshowableFrame_ = false;
};

}  // namespace tolvane::playback
