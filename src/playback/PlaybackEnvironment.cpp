/*
 * Keeps the values a controller sends for playback and falls back to the user defaults for
 * anything it left out. Each setter stores its value before posting through the chosen centre, so
 * observers read the new value. Controller media times go through takeMediaTime into a MediaClock.
 * That clock is worked on as a copy and written back only when a sample is accepted.
 * downloadEnvironment and downloadSettings bundle the current values, and
 * installAsMediaEnvironment points the media containers at the former.
 */
#include "playback/PlaybackEnvironment.h"

#include <algorithm>

#include "base/NotificationCenter.h"
#include "base/UserDefaults.h"
#include "media/container/MediaContainer.h"

namespace tolvane::playback {

namespace {

// Weight the old smoothed value keeps at each accepted sample, so each new median moves the
// estimate by only 5 percent of the gap.
constexpr double kSmoothing = 0.95;

// Median without sorting: with a=3, b=1, c=2 the inner min gives 1, max(3,1)=3 and min(3,2)=2, so
// the result is max(1,2)=2.
double medianOfThree(double a, double b, double c) {
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

// An interval below this turns NDI reconnects off.
constexpr std::int64_t kMinimumNDIReconnectInterval = 2;

}  // namespace

MediaClock MediaClock::start(double mediaTime, double hostTime) {
    const double diff = mediaTime - hostTime;
    MediaClock clock;
    clock.initialTargetDiff = diff;
    clock.refTime = mediaTime;
    clock.localTime = hostTime;
    clock.targetDiff = diff;
    clock.lastTargetDiff0 = diff;
    clock.lastTargetDiff1 = diff;
    clock.lastDiff0 = diff;
    clock.lastDiff1 = diff;
    return clock;
}

bool MediaClock::update(double mediaTime, double hostTime) {
    // An equal or earlier host time is rejected the same way. Rejecting these samples also keeps
    // the divisor below above 0.2, so the rate is always finite.
    if (hostTime <= localTime + kMinimumSampleInterval) {
        return false;
    }
    // Media seconds passed per host second since the last accepted sample; for example, media 10
    // to 10.5 over host 100 to 100.5 gives 1.
    const double rate = (mediaTime - refTime) / (hostTime - localTime);
    refTime = mediaTime;
    localTime = hostTime;
    const double diff = mediaTime - hostTime;
    targetDiff =
        kSmoothing * targetDiff + (1 - kSmoothing) * medianOfThree(diff, lastDiff0, lastDiff1);
    targetRate =
        kSmoothing * targetRate + (1 - kSmoothing) * medianOfThree(rate, lastRate0, lastRate1);
    lastDiff1 = lastDiff0;
    lastDiff0 = diff;
    lastRate1 = lastRate0;
    lastRate0 = rate;
    return true;
}

PlaybackEnvironment::PlaybackEnvironment() : PlaybackEnvironment(Options{}) {}

PlaybackEnvironment::PlaybackEnvironment(Options options) : options_(options) {}

PlaybackEnvironment& PlaybackEnvironment::shared() {
    // Allocated and never deleted, so the reference stays valid even while other statics are
    // destroyed at exit.
    static auto* environment = new PlaybackEnvironment();
    return *environment;
}

base::UserDefaults& PlaybackEnvironment::userDefaults() const {
    return options_.userDefaults ? *options_.userDefaults : base::UserDefaults::standard();
}

void PlaybackEnvironment::post(std::string_view name) {
    auto& center = options_.center ? *options_.center : base::NotificationCenter::defaultCenter();
    center.post(name, this);
}

std::optional<state::PlaybackDefaults> PlaybackEnvironment::playbackDefaults() const {
    return playbackDefaults_;
}

void PlaybackEnvironment::setPlaybackDefaults(std::optional<state::PlaybackDefaults> defaults) {
    playbackDefaults_ = std::move(defaults);
    post(kPlaybackDefaultsDidChange);
}

double PlaybackEnvironment::transferTimeout() const {
    const auto defaults = playbackDefaults();
    return media::transferTimeout(defaults ? defaults->timeout : std::nullopt,
                                  userDefaults().integerForKey("FileTransferTimeout"));
}

std::int64_t PlaybackEnvironment::transferRetries() const {
    const auto defaults = playbackDefaults();
    return media::transferRetries(defaults ? defaults->retry : std::nullopt,
                                  userDefaults().integerForKey("FileTransferRetries"));
}

std::optional<double> PlaybackEnvironment::ndiReconnectInterval() const {
    const auto defaults = playbackDefaults();
    std::optional<std::int64_t> seconds = defaults ? defaults->ndiReconnect : std::nullopt;
    if (!seconds) {
        seconds = userDefaults().integerForKey("NDIReconnectInterval");
    }
    // The check applies to either source: a controller value of 1 turns reconnects off just as a
    // user value of 1 does, while 5 gives 5.0 seconds.
    if (*seconds < kMinimumNDIReconnectInterval) {
        return std::nullopt;
    }
    return static_cast<double>(*seconds);
}

std::optional<state::PlaybackDiagnosticOverlay> PlaybackEnvironment::diagnosticOverlay() const {
    const auto defaults = playbackDefaults();
    if (defaults && defaults->diagnosticOverlay) {
        return defaults->diagnosticOverlay;
    }
    return state::PlaybackDiagnosticOverlay::fromUserDefaults(userDefaults());
}

std::optional<MediaClock> PlaybackEnvironment::mediaClock() const {
    return mediaClock_;
}

void PlaybackEnvironment::setMediaClock(std::optional<MediaClock> clock) {
    mediaClock_ = clock;
}

std::optional<std::string> PlaybackEnvironment::mediaBase() const {
    return mediaBase_;
}

void PlaybackEnvironment::setMediaBase(std::optional<std::string> mediaBase) {
    // Compared before the move, because moving leaves the argument in an unspecified state.
    const bool changed = mediaBase != mediaBase_;
    mediaBase_ = std::move(mediaBase);
    if (changed) {
        post(media::kPlaybackMediaBaseDidChange);
    }
}

std::optional<state::Recipient> PlaybackEnvironment::quorlinSource() const {
    return quorlinSource_;
}

void PlaybackEnvironment::setQuorlinSource(std::optional<state::Recipient> source) {
    const bool changed = source != quorlinSource_;
    quorlinSource_ = source;
    if (changed) {
        post(media::kPlaybackQuorlinSourceDidChange);
    }
}

void PlaybackEnvironment::takeMediaTime(double mediaTime, double hostTime) {
    auto clock = mediaClock();
    // The first sample only seeds the clock: rates start at 1, and no rate is computed until a
    // second sample is accepted.
    if (!clock) {
        setMediaClock(MediaClock::start(mediaTime, hostTime));
        return;
    }
    // A rejected sample is never written back, so the stored clock stays exactly as it was.
    if (clock->update(mediaTime, hostTime)) {
        setMediaClock(clock);
    }
}

media::DownloadSettings PlaybackEnvironment::downloadSettings() const {
    media::DownloadSettings settings;
    settings.transferTimeout = transferTimeout();
    return settings;
}

media::DownloadEnvironment PlaybackEnvironment::downloadEnvironment() const {
    media::DownloadEnvironment environment;
    environment.mediaBase = mediaBase();
    if (const auto source = quorlinSource()) {
        environment.controller = media::ControllerAddress::fromSocketAddress(source->rawValue);
    }
    return environment;
}

void PlaybackEnvironment::installAsMediaEnvironment() {
    // The lambda holds this and calls downloadEnvironment at every read, so later changes to the
    // media base or controller address reach containers without reinstalling.
    media::MediaContainer::setEnvironmentReader([this] { return downloadEnvironment(); });
}

}  // namespace tolvane::playback
