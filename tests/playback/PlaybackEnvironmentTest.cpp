/*
 * Checks how PlaybackEnvironment combines controller-sent PlaybackDefaults with user defaults,
 * which of its setters post notifications, how MediaClock starts, smooths and rate-limits its
 * samples, how an installed environment gives media containers a download base, and the shared
 * instance. The fixture builds a UserDefaults store in a fresh temporary folder with its own
 * notification center and manual main queue, and wires the environment to both. Every
 * PlaybackEnvironmentTest case starts from empty defaults and no controller record. The MediaClock
 * tests and the shared-instance test run without the fixture.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "base/ManualMainQueue.h"
#include "base/NotificationCenter.h"
#include "base/UserDefaults.h"
#include "media/container/MediaContainer.h"
#include "playback/PlaybackEnvironment.h"

namespace tolvane::playback {
namespace {

using state::PlaybackDefaults;
using state::PlaybackDiagnosticOverlay;
using state::Recipient;

// The time-out reported when no positive time-out applies: unset, 0 and -1 all come back as this
// value in the cases below.
constexpr double kNoLimit = std::numeric_limits<double>::max();

// Makes a uniquely named directory for the user defaults and the caches, and deletes it with
// everything in it when the fixture is destroyed.
class TempFolder {
  public:
    TempFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tolvane-environment-XXXXXX").string();
        // mkdtemp replaces the trailing XXXXXX in place, so it needs the string's own writable
        // buffer rather than a copy.
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempFolder() {
        // The error_code overload keeps removal from throwing out of a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// Names of the notifications posted by `environment`, in order.
class PostRecorder {
  public:
    // Observes the three names only for posts whose sender is `environment`, so posts from other
    // objects on the same center are not recorded.
    PostRecorder(base::NotificationCenter& center, const PlaybackEnvironment& environment) {
        for (std::string_view name :
             {kPlaybackDefaultsDidChange, media::kPlaybackMediaBaseDidChange,
              media::kPlaybackQuorlinSourceDidChange}) {
            // The lambdas capture `this`, so the recorder must stay where it was built for as long
            // as the observers exist.
            observers_.push_back(
                center.observe(std::string(name), &environment,
                               [this](const base::Notification& n) { names.push_back(n.name); }));
        }
    }
    // Appended in posting order; tests clear it between steps to count the posts of one call.
    std::vector<std::string> names;

  private:
    std::vector<base::ScopedObserver> observers_;
};

class PlaybackEnvironmentTest : public ::testing::Test {
  protected:
    // Members are built in declaration order, not initializer order, so defaultsOptions can read
    // folder_, queue_ and center_, which are declared before defaults_.
    PlaybackEnvironmentTest()
        : defaults_(defaultsOptions()),
          environment_({.userDefaults = &defaults_, .center = &center_}) {}

    base::UserDefaults::Options defaultsOptions() {
        base::UserDefaults::Options o;
        o.folder = folder_.path();
        o.center = &center_;
        o.mainQueue = &queue_;
        o.watchForOutsideChanges = false;
        return o;
    }

    TempFolder folder_;
    base::ManualMainQueue queue_;
    base::NotificationCenter center_;
    base::UserDefaults defaults_;
    PlaybackEnvironment environment_;
};

// Sets only the transfer and reconnect fields; every other field keeps its default, including the
// diagnostic overlay record.
PlaybackDefaults controllerDefaults(std::optional<std::int64_t> timeout,
                                    std::optional<std::int64_t> retry,
                                    std::optional<std::int64_t> ndiReconnect) {
    PlaybackDefaults d;
    d.timeout = timeout;
    d.retry = retry;
    d.ndiReconnect = ndiReconnect;
    return d;
}

// Each field comes from the controller when it sent that field, otherwise from the user's key.
// Time-outs of 0 or below become kNoLimit, retries pass through unchanged even when -1, and
// reconnect intervals below 2 give no interval. For example, "only the reconnect interval sent"
// yields none: the controller's 1 wins over the user's 30 and is then dropped as too small.
TEST_F(PlaybackEnvironmentTest, TransferAndReconnectSettingsFallBackFieldByField) {
    struct Case {
        const char* what;
        std::optional<PlaybackDefaults> controller;
        std::optional<std::int64_t> userValue;  // the same number under all three keys
        double timeout;
        std::int64_t retries;
        std::optional<double> ndiInterval;
    };
    const auto none = std::nullopt;
    const Case cases[] = {
        {"nothing set anywhere", none, none, kNoLimit, 0, none},
        {"user 0", none, 0, kNoLimit, 0, none},
        {"user 1", none, 1, 1, 1, none},
        {"user 2", none, 2, 2, 2, 2},
        {"user 30", none, 30, 30, 30, 30},
        {"user -1", none, -1, kNoLimit, -1, none},
        {"controller 0 wins over user 30", controllerDefaults(0, 0, 0), 30, kNoLimit, 0, none},
        {"controller 45 wins over user 30", controllerDefaults(45, 45, 45), 30, 45, 45, 45},
        {"controller -1 wins over user 30", controllerDefaults(-1, -1, -1), 30, kNoLimit, -1, none},
        {"controller 5 wins over unset", controllerDefaults(5, 5, 5), none, 5, 5, 5},
        {"controller sent defaults without these fields", controllerDefaults(none, none, none), 30,
         30, 30, 30},
        {"only the time-out sent", controllerDefaults(7, none, none), 30, 7, 30, 30},
        {"only the reconnect interval sent", controllerDefaults(none, none, 1), 30, 30, 30, none},
    };
    // One fixture serves every case, so each case writes or removes all three keys and replaces
    // the controller record; otherwise a value from an earlier case would leak into a later one.
    for (const Case& c : cases) {
        for (const char* key :
             {"FileTransferTimeout", "FileTransferRetries", "NDIReconnectInterval"}) {
            if (c.userValue) {
                defaults_.set(key, *c.userValue);
            } else {
                defaults_.remove(key);
            }
        }
        // std::nullopt drops any controller record left by the previous case.
        environment_.setPlaybackDefaults(c.controller);
        EXPECT_EQ(environment_.transferTimeout(), c.timeout) << c.what;
        // The download settings must report the same time-out as the direct accessor.
        EXPECT_EQ(environment_.downloadSettings().transferTimeout, c.timeout) << c.what;
        EXPECT_EQ(environment_.transferRetries(), c.retries) << c.what;
        EXPECT_EQ(environment_.ndiReconnectInterval(), c.ndiInterval) << c.what;
    }
}

// A changed user value shows up on the next read without any notification or refresh, so nothing
// is cached between reads.
TEST_F(PlaybackEnvironmentTest, UserDefaultsAreReadAgainAtEveryAccess) {
    defaults_.set("FileTransferTimeout", 30);
    EXPECT_EQ(environment_.transferTimeout(), 30);
    defaults_.set("FileTransferTimeout", 12);
    EXPECT_EQ(environment_.transferTimeout(), 12);

    // Dropping the controller's defaults brings the user's settings back.
    environment_.setPlaybackDefaults(controllerDefaults(0, 4, std::nullopt));
    // The controller's 0 becomes kNoLimit even though the user's 12 is set.
    EXPECT_EQ(environment_.transferTimeout(), kNoLimit);
    environment_.setPlaybackDefaults(std::nullopt);
    EXPECT_EQ(environment_.transferTimeout(), 12);
}

// Unlike the transfer fields, the overlay is taken whole from one source: the controller's record
// when it sent one, otherwise the user's switches, gated by ShowDiagnosticOverlay.
TEST_F(PlaybackEnvironmentTest, DiagnosticSwitchesFallBackAsAWholeRecord) {
    for (const char* key :
         {"ShowDiagnosticPlaybackState", "ShowDiagnosticTimeCode", "ShowDiagnosticCurrentTrack",
          "ShowDiagnosticCurrentSlide", "ShowDiagnosticNextSlideInQueue",
          "ShowDiagnosticVSyncRefresh", "ShowDiagnosticLayoutBoxes"}) {
        defaults_.set(key, true);
    }
    // The master switch off hides everything whatever the single switches say.
    EXPECT_FALSE(environment_.diagnosticOverlay());

    // With the master switch on, the single switches set above come through.
    defaults_.set("ShowDiagnosticOverlay", true);
    auto overlay = environment_.diagnosticOverlay();
    ASSERT_TRUE(overlay);
    EXPECT_EQ(overlay->playbackState, true);
    EXPECT_EQ(overlay->layoutBoxes, true);

    // Controller defaults without switches leave the user's in force.
    environment_.setPlaybackDefaults(controllerDefaults(5, std::nullopt, std::nullopt));
    overlay = environment_.diagnosticOverlay();
    ASSERT_TRUE(overlay);
    EXPECT_EQ(overlay->timeCode, true);

    // The controller's record replaces the user's entirely: its absent switches are not filled
    // in from the user defaults.
    PlaybackDefaults withOverlay;
    // A default-built record; only the two fields set next are given values, and the checks below
    // show the rest read as false.
    withOverlay.diagnosticOverlay = PlaybackDiagnosticOverlay{};
    withOverlay.diagnosticOverlay->timeCode = false;
    withOverlay.diagnosticOverlay->currentSlide = true;
    environment_.setPlaybackDefaults(withOverlay);
    overlay = environment_.diagnosticOverlay();
    ASSERT_TRUE(overlay);
    EXPECT_EQ(overlay->timeCode, false);
    EXPECT_EQ(overlay->currentSlide, true);
    EXPECT_FALSE(overlay->playbackState);
    EXPECT_FALSE(overlay->layoutBoxes);

    // It also wins while the user's master switch is off.
    defaults_.set("ShowDiagnosticOverlay", false);
    // The master switch gates only the user's switches, not a record sent by the controller.
    ASSERT_TRUE(environment_.diagnosticOverlay());
    EXPECT_EQ(environment_.diagnosticOverlay()->currentSlide, true);
}

// setPlaybackDefaults posts on every call, even for an equal value or a repeated nullopt. The
// media base and the source post only when the stored value actually changes.
TEST_F(PlaybackEnvironmentTest, DefaultsPostOnEveryWriteOtherValuesOnlyOnChange) {
    PostRecorder posts(center_, environment_);
    const std::string defaultsChanged(kPlaybackDefaultsDidChange);
    const std::string baseChanged(media::kPlaybackMediaBaseDidChange);
    const std::string sourceChanged(media::kPlaybackQuorlinSourceDidChange);

    const auto same = controllerDefaults(5, 2, 3);
    environment_.setPlaybackDefaults(same);
    environment_.setPlaybackDefaults(same);
    environment_.setPlaybackDefaults(std::nullopt);
    environment_.setPlaybackDefaults(std::nullopt);
    // Two equal records and two nullopts give four posts.
    EXPECT_EQ(posts.names, std::vector<std::string>(4, defaultsChanged));
    posts.names.clear();

    struct BaseStep {
        std::optional<std::string> value;
        bool posts;
    };
    const BaseStep baseSteps[] = {
        {std::nullopt, false},      // absent to absent
        {"http:///media/", true},   // absent to present
        {"http:///media/", false},  // same text
        {"http:///other/", true},   // other text
        {"", true},                 // empty text is still a value
        {std::nullopt, true},       // present to absent
    };
    for (const BaseStep& step : baseSteps) {
        posts.names.clear();
        environment_.setMediaBase(step.value);
        EXPECT_EQ(environment_.mediaBase(), step.value);
        // value_or only labels the failure message and does not affect the check.
        EXPECT_EQ(posts.names.size(), step.posts ? 1u : 0u) << step.value.value_or("(absent)");
        if (step.posts) {
            EXPECT_EQ(posts.names.at(0), baseChanged);
        }
    }

    // The two recipients share an address and differ only in port, to show that the port takes
    // part in the comparison.
    const Recipient desk = Recipient::make({192, 168, 1, 20}, 5353);
    const Recipient deskOtherPort = Recipient::make({192, 168, 1, 20}, 5354);
    struct SourceStep {
        const char* what;
        std::optional<Recipient> value;
        bool posts;
    };
    const SourceStep sourceSteps[] = {
        {"absent to absent", std::nullopt, false},
        {"absent to present", desk, true},
        {"same address", desk, false},
        {"other port", deskOtherPort, true},
        {"present to absent", std::nullopt, true},
    };
    for (const SourceStep& step : sourceSteps) {
        posts.names.clear();
        environment_.setQuorlinSource(step.value);
        EXPECT_EQ(environment_.quorlinSource(), step.value) << step.what;
        EXPECT_EQ(posts.names,
                  step.posts ? std::vector<std::string>{sourceChanged} : std::vector<std::string>{})
            << step.what;
    }
}

// Observers run after the new value is stored, so reading the environment inside a handler already
// sees it.
TEST_F(PlaybackEnvironmentTest, ObserversSeeTheNewValue) {
    std::optional<std::string> seenBase;
    std::optional<std::int64_t> seenRetry;
    auto baseObserver = center_.observe(
        std::string(media::kPlaybackMediaBaseDidChange), &environment_,
        [&](const base::Notification& n) {
            // n.object is the environment passed as the sender when the observer was registered.
            seenBase = static_cast<const PlaybackEnvironment*>(n.object)->mediaBase();
        });
    auto defaultsObserver = center_.observe(
        std::string(kPlaybackDefaultsDidChange), &environment_,
        [&](const base::Notification&) { seenRetry = environment_.transferRetries(); });
    environment_.setMediaBase("http:///show/");
    environment_.setPlaybackDefaults(controllerDefaults(std::nullopt, 9, std::nullopt));
    EXPECT_EQ(seenBase, "http:///show/");
    EXPECT_EQ(seenRetry, 9);
}

// start(ref, local) sets every offset to ref - local = 110 - 10 = 100 and every rate to 1, so the
// median window starts full.
TEST(MediaClock, StartsFromItsFirstSample) {
    const MediaClock clock = MediaClock::start(110.0, 10.0);
    for (double diff : {clock.initialTargetDiff, clock.targetDiff, clock.lastTargetDiff0,
                        clock.lastTargetDiff1, clock.lastDiff0, clock.lastDiff1}) {
        EXPECT_EQ(diff, 100.0);
    }
    EXPECT_EQ(clock.refTime, 110.0);
    EXPECT_EQ(clock.localTime, 10.0);
    for (double rate : {clock.targetRate, clock.lastRate0, clock.lastRate1, clock.lastTargetRate0,
                        clock.lastTargetRate1}) {
        EXPECT_EQ(rate, 1.0);
    }
}

TEST(MediaClock, SmoothsTheMedianOfTheLastThreeSamples) {
    MediaClock clock = MediaClock::start(100.0, 0.0);  // offset 100, rate 1

    // A jump of the controller by 2 s: offset 102, rate 3. The median of (102, 100, 100) and of
    // (3, 1, 1) keeps one outlier from moving the clock at all.
    ASSERT_TRUE(clock.update(103.0, 1.0));
    // median(102, 100, 100) = 100, and smoothing 0.95 * 100 + 0.05 * 100 gives 100 again.
    EXPECT_DOUBLE_EQ(clock.targetDiff, 100.0);
    EXPECT_DOUBLE_EQ(clock.targetRate, 1.0);
    EXPECT_EQ(clock.refTime, 103.0);
    EXPECT_EQ(clock.localTime, 1.0);
    // Index 0 holds the newest raw sample and index 1 the one before. Each accepted update shifts
    // 0 into 1, which the next step confirms.
    EXPECT_EQ(clock.lastDiff0, 102.0);
    EXPECT_EQ(clock.lastDiff1, 100.0);
    // The rate sample is Δref / Δlocal = (103 - 100) / (1 - 0) = 3.
    EXPECT_EQ(clock.lastRate0, 3.0);
    EXPECT_EQ(clock.lastRate1, 1.0);

    // The controller stays 2 s ahead: offset 102 again, rate 1. Now the offset median is 102
    // and the clock starts to follow; the rate median (1, 3, 1) stays 1.
    ASSERT_TRUE(clock.update(104.0, 2.0));
    EXPECT_DOUBLE_EQ(clock.targetDiff, 0.95 * 100.0 + 0.05 * 102.0);
    EXPECT_DOUBLE_EQ(clock.targetRate, 1.0);
    EXPECT_EQ(clock.lastDiff1, 102.0);
    EXPECT_EQ(clock.lastRate1, 3.0);
    EXPECT_EQ(clock.lastRate0, 1.0);

    // A slower controller: rate 0.5 twice brings the rate median down.
    ASSERT_TRUE(clock.update(104.5, 3.0));  // rate 0.5, median(0.5, 1, 3) = 1
    const double rateBefore = clock.targetRate;
    ASSERT_TRUE(clock.update(105.0, 4.0));  // rate 0.5, median(0.5, 0.5, 1) = 0.5
    EXPECT_DOUBLE_EQ(clock.targetRate, 0.95 * rateBefore + 0.05 * 0.5);

    // Only the raw samples and the two smoothed values move.
    EXPECT_EQ(clock.initialTargetDiff, 100.0);
    EXPECT_EQ(clock.lastTargetDiff0, 100.0);
    EXPECT_EQ(clock.lastTargetRate1, 1.0);
}

// Samples are taken only when more than kMinimumSampleInterval has passed since the last accepted
// one. Here, 0.125 is too soon after 0, 0.25 is taken, 0.375 is too soon after 0.25, and so on.
TEST(MediaClock, UsesAtMostFiveSamplesPerSecond) {
    MediaClock clock = MediaClock::start(50.0, 0.0);
    std::vector<bool> taken;
    // 0.125 s apart (exact in binary, so no sample sits on the boundary by rounding).
    for (int i = 1; i <= 6; ++i) {
        const double host = 0.125 * i;
        taken.push_back(clock.update(50.0 + host, host));
    }
    EXPECT_EQ(taken, (std::vector<bool>{false, true, false, true, false, true}));

    // Exactly 0.2 s after the last sample is still too soon.
    MediaClock boundary = MediaClock::start(0.0, 10.0);
    const MediaClock before = boundary;
    EXPECT_FALSE(boundary.update(0.2, 10.0 + MediaClock::kMinimumSampleInterval));
    // A rejected update leaves every field as it was, checked through the clock's equality.
    EXPECT_EQ(boundary, before);
    // A host time earlier than the last sample is also rejected.
    EXPECT_FALSE(boundary.update(5.0, 9.0));  // a host time from the past
    EXPECT_EQ(boundary, before);
}

// The first media time creates the clock, and later ones feed update. None of these calls posts a
// notification.
TEST_F(PlaybackEnvironmentTest, TakingMediaTimesStartsThenUpdatesTheClockSilently) {
    PostRecorder posts(center_, environment_);
    EXPECT_FALSE(environment_.mediaClock());
    environment_.takeMediaTime(100.0, 1.0);
    ASSERT_TRUE(environment_.mediaClock());
    EXPECT_EQ(*environment_.mediaClock(), MediaClock::start(100.0, 1.0));

    // 0.1 s after the first sample is below the minimum interval, so the clock stays as started.
    environment_.takeMediaTime(100.1, 1.1);  // too soon: ignored
    EXPECT_EQ(*environment_.mediaClock(), MediaClock::start(100.0, 1.0));

    environment_.takeMediaTime(102.0, 2.0);
    EXPECT_EQ(environment_.mediaClock()->refTime, 102.0);
    // 99 is the offset of the first sample (100 - 1); the accepted update moves refTime but not
    // this value.
    EXPECT_EQ(environment_.mediaClock()->initialTargetDiff, 99.0);
    EXPECT_TRUE(posts.names.empty());
}

// installAsMediaEnvironment registers a process-wide reader on MediaContainer. Containers then
// build their remote base from the environment's source and media base.
TEST_F(PlaybackEnvironmentTest, InstalledEnvironmentGivesContainersTheirDownloadBase) {
    media::MediaContainerOptions options;
    options.cachesFolder = folder_.path() / "caches";
    options.center = &center_;
    environment_.installAsMediaEnvironment();
    // The reader points at this fixture's environment: never leave it behind.
    struct Uninstall {
        // The destructor also runs when an ASSERT leaves the test early, so a later test never
        // reads this destroyed fixture's environment.
        ~Uninstall() { media::MediaContainer::setEnvironmentReader({}); }
    } uninstall;
    auto container = media::MediaContainer::make(model::MediaCachePolicy::temporary, options);
    // With neither a source nor a media base, there is no remote URL.
    EXPECT_FALSE(container->remoteMediaBaseURL());

    environment_.setQuorlinSource(Recipient::make({10, 0, 0, 7}, 5353));
    // A source alone gives a base built from its address and port, with the path /media/.
    EXPECT_EQ(container->remoteMediaBaseURL(), "http://10.0.0.7:5353/media/");

    environment_.setMediaBase("http://:8080/library/");
    // A base without a host takes its host from the source, but its port and path from the base.
    EXPECT_EQ(container->remoteMediaBaseURL(), "http://10.0.0.7:8080/library/");

    // A base that names a host of its own is never downloaded from.
    environment_.setMediaBase("http://elsewhere.example/media/");
    EXPECT_FALSE(container->remoteMediaBaseURL());

    environment_.setMediaBase(std::nullopt);
    environment_.setQuorlinSource(std::nullopt);
    // With both cleared, the URL goes back to absent.
    EXPECT_FALSE(container->remoteMediaBaseURL());
}

TEST(PlaybackEnvironment, SharedInstanceIsOneAndStartsEmpty) {
    PlaybackEnvironment& shared = PlaybackEnvironment::shared();
    // Both calls return the same object.
    EXPECT_EQ(&shared, &PlaybackEnvironment::shared());
    EXPECT_FALSE(shared.playbackDefaults());
    EXPECT_FALSE(shared.mediaClock());
    EXPECT_FALSE(shared.mediaBase());
    EXPECT_FALSE(shared.quorlinSource());

    // A default-constructed environment, with no user defaults or center, still answers every
    // accessor, with empty values.
    const PlaybackEnvironment throwAway;
    EXPECT_FALSE(throwAway.playbackDefaults());
    EXPECT_FALSE(throwAway.downloadEnvironment().controller);
    EXPECT_FALSE(throwAway.downloadEnvironment().mediaBase);
}

}  // namespace
}  // namespace tolvane::playback
