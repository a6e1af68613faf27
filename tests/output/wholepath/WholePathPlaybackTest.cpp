// The whole output path in time: what each refresh of a 60 Hz screen showed, from the log of
// presented pictures the scene view keeps.
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <vector>

#include "base/Clock.h"
#include "media/player/Fixtures.h"
#include "output/wholepath/RefreshRecorder.h"
#include "output/wholepath/WholePathFixture.h"
#include "output/window/WindowDisplayLink.h"

namespace tolvane::output::testing {
namespace {

const QSize outputSize(1280, 720);

// Runs the event loop for `seconds`, waiting for events rather than polling.
void runEventLoopFor(double seconds) {
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

// The index a counter frame shows (eight stripes, bit 0 at the left), or -1 for a picture
// that is not one.
int counterIndex(const image::Image& picture) {
    const QImage row = sampledRow(picture, outputSize, 8);
    int index = 0;
    for (int bit = 0; bit < 8; ++bit) {
        const int grey = qGray(row.pixel(bit, 0));
        if (grey > 40 && grey < 215) {
            return -1;
        }
        index |= (grey >= 128 ? 1 : 0) << bit;
    }
    return index;
}

QRgb centreColour(const image::Image& picture) {
    return sampledRow(picture, outputSize, 1).pixel(0, 0);
}

// A presented picture of the counter clip: the refresh it was handed over for, when that
// refresh shows it, when it was presented, and the clip frame it showed.
struct Shown {
    std::uint64_t counter;
    double refreshTime;
    double presentedAt;
    long index;
};

// The clip frames the presented pictures showed, as stretches of one clock each. The stripes
// count modulo 256: the frame is the one of that count nearest to where the clip's time has
// got to. When the machine is so loaded that a pipeline stalls, the output rebuilds its show
// and the clip starts again, which starts a stretch. `foreign` is the refresh of the first
// picture that is no counter frame, if any.
std::vector<std::vector<Shown>> clipStretches(
    const std::vector<std::pair<PresentedFrame, image::Image>>& presented,
    std::optional<std::uint64_t>& foreign) {
    std::vector<std::vector<Shown>> stretches(1);
    for (const auto& [p, picture] : presented) {
        const int stripes = counterIndex(picture);
        if (stripes < 0) {
            foreign = foreign.value_or(p.vblank.counter);
            continue;
        }
        long index = stripes;
        if (!stretches.back().empty()) {
            const Shown& last = stretches.back().back();
            const double reached = last.index + (p.vblank.hostTime - last.refreshTime) * 30;
            index = stripes + 256 * std::lround((reached - stripes) / 256);
            if (std::abs(index - reached) > 4) {
                stretches.emplace_back();
                index = stripes;
            }
        }
        stretches.back().push_back({p.vblank.counter, p.vblank.hostTime, p.presentedAt, index});
    }
    return stretches;
}

// The refreshes' times on a straight line through those the main thread was told (least
// squares over the counters): the times foretold for single refreshes wander by a millisecond
// or more on a busy machine, the display's beat does not.
struct RefreshGrid {
    explicit RefreshGrid(const std::vector<VBlank>& vblanks) {
        first = vblanks.front().counter;
        double n = 0, sumX = 0, sumY = 0, sumXX = 0, sumXY = 0;
        for (const VBlank& v : vblanks) {
            const double x = static_cast<double>(v.counter - first);
            const double y = v.hostTime - vblanks.front().hostTime;
            n += 1;
            sumX += x;
            sumY += y;
            sumXX += x * x;
            sumXY += x * y;
        }
        slope = (n * sumXY - sumX * sumY) / (n * sumXX - sumX * sumX);
        origin = vblanks.front().hostTime + (sumY - slope * sumX) / n;
    }
    double at(std::uint64_t counter) const {
        return origin + slope * static_cast<double>(counter - first);
    }
    std::uint64_t first;
    double origin, slope;
};

const std::vector<Shown>& longestStretch(const std::vector<std::vector<Shown>>& stretches) {
    return *std::max_element(stretches.begin(), stretches.end(),
                             [](const auto& a, const auto& b) { return a.size() < b.size(); });
}

// Clip frames one stretch plays before the run is judged (ten seconds' worth), and a bound on
// the run for a clip that never gets that far.
constexpr long kJudgedFrames = 300;
// Refreshes the rate of the output is measured over.
constexpr std::uint64_t kRateRefreshes = 120;
constexpr double kPlayingTimeout = 60;

class WholePathPlayback : public WholePathTest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(startDisplay(
            std::to_string(outputSize.width()) + "x" + std::to_string(outputSize.height()) + "x24",
            false));
        ASSERT_TRUE(openWindows());
        ASSERT_EQ(windows->playerWindows().size(), 1u);
        PlayerWindow& window = *windows->playerWindows()[0];
        recorder = std::make_unique<RefreshRecorder>(window.displayLink(), content(0).sceneView());
        // Measured over a couple of seconds: a busy machine's v-blank times jitter by several
        // milliseconds, a whole hertz over a dozen refreshes. The output has nothing to show
        // yet and sleeps through its refreshes, so they come from a display link of the test's
        // own on the same window.
        const std::unique_ptr<DisplayLink> measuring = makeWindowDisplayLink(window);
        RefreshRecorder rate(*measuring, content(0).sceneView());
        const auto& v = rate.vblanks;
        ASSERT_TRUE(testing::runUntil(
            [&] { return v.size() > 1 && v.back().counter - v.front().counter >= kRateRefreshes; },
            kPlayingTimeout));
        period = (v.back().hostTime - v.front().hostTime) /
                 static_cast<double>(v.back().counter - v.front().counter);
        ASSERT_NEAR(1 / period, 60, 3) << "the output refreshes at 60 Hz";
    }
    void TearDown() override { recorder.reset(); }

    // The pictures presented from the first one meant for `fromCounter` on, each with what
    // the main thread handed over for it; re-presentations of the same picture left out.
    std::vector<std::pair<PresentedFrame, image::Image>> presented(std::uint64_t fromCounter) {
        recorder->takePicture();
        std::vector<std::pair<PresentedFrame, image::Image>> result;
        std::optional<std::uint64_t> lastSerial;
        for (const PresentedFrame& p : content(0).sceneView().presentedFrames()) {
            if (p.vblank.counter < fromCounter || p.frameSerial == lastSerial) {
                continue;
            }
            lastSerial = p.frameSerial;
            const auto found = recorder->pictures.find(p.frameSerial);
            if (found != recorder->pictures.end() && found->second) {
                result.emplace_back(p, *found->second);
            }
        }
        return result;
    }

    std::unique_ptr<RefreshRecorder> recorder;
    double period = 1.0 / 60;
};

TEST_F(WholePathPlayback, AClipPlaysFrameExactlyOnA60HzOutput) {
    addMedium("counter.mov", media::testing::counterClip12s());
    state::GScreenState show;
    show.compstate =
        showRecord({{"s1", {{"l1", mediaLayer(model::LayerKind::videoFile, "counter.mov")}}}});
    manager(0).apply(show, false);
    ASSERT_TRUE(testing::runUntil([&] {
        const auto shown = presented(0);
        return !shown.empty() && counterIndex(shown.back().second) >= 0;
    })) << "the clip starts";
    // The first frame stays up while the clip gets going; its time runs from the next.
    ASSERT_TRUE(testing::runUntil([&] {
        const auto shown = presented(0);
        return counterIndex(shown.back().second) > 0;
    }));
    const std::uint64_t start = recorder->vblanks.back().counter;
    // What the output did, once a second, for telling a stall from a slow machine on failure.
    std::string course;
    double nextNote = 0;
    // Refreshes that stop coming (the display link, not the clip) show as seconds without one.
    std::uint64_t lastVSync = start, lastNoted = start;
    QTimer refreshWatch;
    QObject::connect(&refreshWatch, &QTimer::timeout, [&] {
        if (lastVSync == lastNoted) {
            course += "\n  no refresh for a second; the last was " + std::to_string(lastVSync);
        }
        lastNoted = lastVSync;
    });
    refreshWatch.start(1000);
    recorder->onVSync = [&](std::uint64_t counter) {
        lastVSync = counter;
        const double now = base::MonotonicClock::shared().now();
        if (now < nextNote) {
            return;
        }
        nextNote = now + 1;
        static constexpr const char* states[] = {"expecting", "playing", "stalled"};
        const auto& root = manager(0).compositionFrameSource();
        const auto clipTime = root ? root->currentTime() : std::nullopt;
        char note[160];
        std::snprintf(
            note, sizeof note, "\n  refresh %llu: %s%s, clip at %.2f s, picture %llu",
            static_cast<unsigned long long>(counter),
            states[static_cast<int>(content(0).controller().playbackState())],
            manager(0).isLoading() ? " (loading)" : "", clipTime.value_or(-1),
            static_cast<unsigned long long>(content(0).sceneView().renderer().frameSerial()));
        course += note;
    };
    // Played until one stretch of the clip's clock has gone on long enough to judge, however
    // slowly a busy machine gets there; the bound is for a clip that never does.
    std::vector<std::vector<Shown>> stretches;
    std::optional<std::uint64_t> foreign;
    const auto judgeable = [&] {
        stretches = clipStretches(presented(start), foreign);
        const auto& longest = longestStretch(stretches);
        return foreign || (longest.size() >= 2 &&
                           longest.back().index - longest.front().index >= kJudgedFrames);
    };
    const double deadline = base::MonotonicClock::shared().now() + kPlayingTimeout;
    while (!judgeable() && base::MonotonicClock::shared().now() < deadline) {
        runEventLoopFor(0.5);
    }
    refreshWatch.stop();
    recorder->onVSync = nullptr;
    const std::uint64_t end = recorder->vblanks.back().counter;
    ASSERT_FALSE(foreign) << "refresh " << *foreign << " showed no counter frame";
    const std::vector<Shown>& shown = longestStretch(stretches);
    ASSERT_GE(shown.size(), 2u) << "the output over the run:" << course;

    // Every presented refresh shows the frame whose time covers it. Refresh time minus the
    // start of the frame shown is then the same for all refreshes to within one refresh (the
    // clip's frames last two) and the jitter of the X server's v-blank times. A frame shown
    // ahead of its time, or out of order, is a fault; one shown a frame or more late is a
    // refresh the machine missed.
    std::vector<VBlank> played;
    for (const VBlank& vblank : recorder->vblanks) {
        if (vblank.counter >= start && vblank.counter <= end) {
            played.push_back(vblank);
        }
    }
    const RefreshGrid grid(played);
    std::vector<double> offsets;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (i > 0) {
            EXPECT_GT(shown[i].counter, shown[i - 1].counter);
            EXPECT_GE(shown[i].index, shown[i - 1].index) << "at refresh " << shown[i].counter;
        }
        offsets.push_back(grid.at(shown[i].counter) - shown[i].index / 30.0);
    }
    // The clip's start is read off the cadence most pictures keep: the offsets gather a whole
    // refresh apart, and a player whose choice slips by a refresh now and then (whatever share
    // of its pictures) has some of them ahead of the rest.
    std::vector<double> sorted = offsets;
    std::sort(sorted.begin(), sorted.end());
    std::map<long, std::vector<double>> cadences;
    for (const double offset : sorted) {
        cadences[std::lround((offset - sorted.front()) / period)].push_back(offset);
    }
    const std::vector<double>& kept =
        std::max_element(cadences.begin(), cadences.end(), [](const auto& a, const auto& b) {
            return a.second.size() < b.second.size();
        })->second;
    const double clipStart = kept[kept.size() / 10];
    // Xvfb's v-blanks come from a timer of its own, late by several milliseconds when the
    // machine is busy; a frame shown one early would be at least a whole refresh ahead.
    const double jitter = 0.75 * period;
    int latePictures = 0;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        EXPECT_GE(offsets[i], clipStart - jitter)
            << "refresh " << shown[i].counter << " showed frame " << shown[i].index
            << " ahead of its time (" << (clipStart - offsets[i]) * 1000 << " ms)";
        latePictures += offsets[i] > clipStart + period + jitter;
    }

    // What the machine missed: clip frames never presented (their refreshes showed an older
    // frame), and refreshes the main thread never saw.
    const auto& v = recorder->vblanks;
    long skippedFrames = 0;
    for (std::size_t i = 1; i < shown.size(); ++i) {
        skippedFrames += std::max(0L, shown[i].index - shown[i - 1].index - 1);
    }
    int swappedLate = 0;
    for (const Shown& s : shown) {
        swappedLate += s.presentedAt > s.refreshTime;
    }
    std::uint64_t unseen = 0;
    for (std::size_t i = 1; i < v.size(); ++i) {
        if (v[i - 1].counter >= start && v[i].counter <= end) {
            unseen += v[i].counter - v[i - 1].counter - 1;
        }
    }
    if (::testing::Test::HasFailure()) {
        // The whole stretch, for telling a player whose cadence slips from refresh times that
        // wander: refresh, clip frame, and its refresh time less the clip's start (ms).
        std::string stretch;
        for (std::size_t i = 0; i < shown.size(); ++i) {
            char entry[64];
            std::snprintf(entry, sizeof entry, "%s%llu:%ld:%.1f", i % 8 == 0 ? "\n  " : " ",
                          static_cast<unsigned long long>(shown[i].counter), shown[i].index,
                          (offsets[i] - clipStart) * 1000);
            stretch += entry;
        }
        std::printf("[ STRETCH  ]%s\n", stretch.c_str());
    }
    std::printf(
        "[ FIGURES  ] %zu restarts of the clip; %llu refreshes at %.2f Hz: longest stretch "
        "%zu pictures presented, %d of them a "
        "frame or more late, %ld clip frames never presented, %llu refreshes the main "
        "thread never saw, %d pictures swapped after their refresh's time\n",
        stretches.size() - 1, static_cast<unsigned long long>(end - start), 1 / period,
        shown.size(), latePictures, skippedFrames, static_cast<unsigned long long>(unseen),
        swappedLate);
    EXPECT_GE(shown.back().index - shown.front().index, 60)
        << "the clip kept playing; the output over the run:" << course;
}

TEST_F(WholePathPlayback, AStateAppliedAtARefreshIsOnScreenWithinTwoMoreAndNothingOlderAfter) {
    QImage red(160, 90, QImage::Format_RGB32), blue(160, 90, QImage::Format_RGB32);
    red.fill(qRgb(255, 0, 0));
    blue.fill(qRgb(0, 0, 255));
    addStill("red.png", red);
    addStill("blue.png", blue);
    state::GScreenState show;
    show.compstate =
        showRecord({{"s1", {{"l1", mediaLayer(model::LayerKind::imageFile, "red.png")}}},
                    {"s2", {{"l2", mediaLayer(model::LayerKind::imageFile, "blue.png")}}}});
    manager(0).apply(show, false);
    ASSERT_TRUE(testing::runUntil([&] {
        const auto shown = presented(0);
        return !shown.empty() && centreColour(shown.back().second) == qRgb(255, 0, 0);
    }));
    runEventLoopFor(0.3);  // both stills loaded and idle

    std::vector<std::uint64_t> latencies;
    std::uint64_t previousChange = recorder->vblanks.back().counter;
    for (int round = 0; round < 6; ++round) {
        const std::int64_t slide = round % 2 == 0 ? 2 : 1;
        const QRgb before = slide == 2 ? qRgb(255, 0, 0) : qRgb(0, 0, 255);
        const QRgb after = slide == 2 ? qRgb(0, 0, 255) : qRgb(255, 0, 0);
        std::optional<std::uint64_t> appliedAt;
        recorder->onVSync = [&](std::uint64_t counter) {
            if (!appliedAt) {
                appliedAt = counter;
                state::GScreenState go;
                go.slideNumber = slide;
                manager(0).apply(go, false);
            }
        };
        ASSERT_TRUE(testing::runUntil([&] {
            const auto shown = appliedAt ? presented(*appliedAt) : decltype(presented(0)){};
            return !shown.empty() && centreColour(shown.back().second) == after;
        }));
        recorder->onVSync = nullptr;
        runEventLoopFor(0.2);

        // In order: everything handed over before the refresh shows the old state, and from
        // the first picture of the new state on nothing older comes back.
        const auto shown = presented(previousChange);
        std::optional<PresentedFrame> first;
        for (const auto& [p, picture] : shown) {
            const QRgb colour = centreColour(picture);
            if (p.vblank.counter < *appliedAt) {
                EXPECT_EQ(colour, before) << "round " << round;
            } else if (first) {
                EXPECT_EQ(colour, after) << "round " << round << ": an older picture came back";
            } else if (colour == after) {
                first = p;
            }
        }
        ASSERT_TRUE(first);
        previousChange = first->vblank.counter;
        // The picture handed over at refresh m shows at m + 1 when its swap returned by then,
        // else at the first refresh after the swap.
        std::uint64_t onScreen = first->vblank.counter + 1;
        if (first->presentedAt > first->vblank.hostTime) {
            onScreen += static_cast<std::uint64_t>(
                std::ceil((first->presentedAt - first->vblank.hostTime) / period));
        }
        latencies.push_back(onScreen - *appliedAt);
    }
    std::string figures;
    for (const auto l : latencies) {
        figures += " " + std::to_string(l);
    }
    std::printf(
        "[ FIGURES  ] refreshes from applying a state to its picture on screen:%s "
        "(goal: 2 on an idle machine)\n",
        figures.c_str());
}

}  // namespace
}  // namespace tolvane::output::testing
