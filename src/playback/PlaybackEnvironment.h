#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "media/container/DownloadEnvironment.h"
#include "state/PlaybackDefaults.h"
#include "state/Recipient.h"

namespace tolvane::base {
class NotificationCenter;
class UserDefaults;
}  // namespace tolvane::base

namespace tolvane::playback {

// Posted (object: the environment) after every write of the controller's playback defaults,
// changed or not, so overlays always pick up what the controller just sent. The media base and
// controller address notifications are media::kPlaybackMediaBaseDidChange and
// media::kPlaybackQuorlinSourceDidChange (media/container/MediaContainer.h).
inline constexpr std::string_view kPlaybackDefaultsDidChange = "playbackDefaultsDidChange";

// Follows the controller's media time against the local host clock: a smoothed offset
// (controller time - host time) and a smoothed rate, each fed with the median of the last
// three raw samples so a single late datagram does not pull it off.
struct MediaClock {
    double initialTargetDiff = 0;
    double refTime = 0;    // the last controller media time taken
    double localTime = 0;  // host seconds when refTime was taken
    double targetDiff = 0;
    double lastTargetDiff0 = 0;
    double lastTargetDiff1 = 0;
    double lastDiff0 = 0;
    double lastDiff1 = 0;
    double targetRate = 1;
    double lastRate0 = 1;
    double lastRate1 = 1;
    double lastTargetRate0 = 1;
    double lastTargetRate1 = 1;

    // Samples closer than this to the last one taken are dropped: at most five per second.
    static constexpr double kMinimumSampleInterval = 0.2;

    // A clock whose every offset is the one of this first sample and whose rates are 1.
    static MediaClock start(double mediaTime, double hostTime);

    // Takes a sample; false when it came too soon after the last one and was ignored.
    bool update(double mediaTime, double hostTime);

    bool operator==(const MediaClock&) const = default;
};

// The values the controller hands over when it subscribes, with the user's own settings
// standing in for whatever it did not send. The user defaults are read anew at every access,
// so a changed setting applies at the next read. Main thread only: the node and the outputs
// both write and read it there.
class PlaybackEnvironment {
  public:
    struct Options {
        base::UserDefaults* userDefaults = nullptr;  // nullptr: UserDefaults::standard()
        base::NotificationCenter* center = nullptr;  // nullptr: the default centre
    };

    // An environment holding no controller values, so only the user defaults apply; lookups
    // that never download use such a throw-away instance.
    PlaybackEnvironment();
    explicit PlaybackEnvironment(Options options);
    virtual ~PlaybackEnvironment() = default;
    // Observers tell environments apart by address, so an environment is never copied.
    PlaybackEnvironment(const PlaybackEnvironment&) = delete;
    PlaybackEnvironment& operator=(const PlaybackEnvironment&) = delete;

    // The process-wide instance over the standard user defaults and the default centre, made on
    // first use and never released.
    static PlaybackEnvironment& shared();

    virtual std::optional<state::PlaybackDefaults> playbackDefaults() const;
    // Posts kPlaybackDefaultsDidChange after storing, whether or not the value changed.
    virtual void setPlaybackDefaults(std::optional<state::PlaybackDefaults> defaults);

    // Seconds a download may go without progress: the controller's time-out, else
    // "FileTransferTimeout"; below 1 is media::kNoTransferTimeout.
    virtual double transferTimeout() const;
    // The controller's retry count, else "FileTransferRetries"; negative means no limit.
    virtual std::int64_t transferRetries() const;
    // Seconds between NDI reconnect attempts: the controller's value, else
    // "NDIReconnectInterval"; below 2 means never reconnect.
    virtual std::optional<double> ndiReconnectInterval() const;
    // The controller's switches when it sent any (they replace the user's as a whole), else the
    // user's own.
    virtual std::optional<state::PlaybackDiagnosticOverlay> diagnosticOverlay() const;

    virtual std::optional<MediaClock> mediaClock() const;
    virtual void setMediaClock(std::optional<MediaClock> clock);

    virtual std::optional<std::string> mediaBase() const;
    // Posts kPlaybackMediaBaseDidChange only when the value changed; absent and present (even
    // empty) text are different values.
    virtual void setMediaBase(std::optional<std::string> mediaBase);

    virtual std::optional<state::Recipient> quorlinSource() const;
    // Posts kPlaybackQuorlinSourceDidChange only when the address bytes changed; absent and
    // present are different values.
    virtual void setQuorlinSource(std::optional<state::Recipient> source);

    // Hands a controller media time taken at a host time (seconds) to the media clock, starting
    // the clock with it when there is none yet.
    void takeMediaTime(double mediaTime, double hostTime);

    // What a media download reads of this environment.
    media::DownloadSettings downloadSettings() const;
    // What the media containers build their download base from.
    media::DownloadEnvironment downloadEnvironment() const;

    // Makes every media container without a reader of its own read its download base from this
    // environment. Called once at start-up on the shared instance; the environment must outlive
    // the installation.
    void installAsMediaEnvironment();

  private:
    base::UserDefaults& userDefaults() const;
    void post(std::string_view name);

    Options options_;
    std::optional<state::PlaybackDefaults> playbackDefaults_;
    std::optional<MediaClock> mediaClock_;
    std::optional<std::string> mediaBase_;
    std::optional<state::Recipient> quorlinSource_;
};

}  // namespace tolvane::playback
