#include <gmock/gmock.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <limits>
#include <mutex>
#include <sstream>
#include <thread>

#include "ScreenFixture.h"
#include "state/GMultiScreenState.h"
#include "wire/Message.h"

// A controller moves both outputs to their next slide: what the room sees is the old picture,
// then the new one, never black in between; how long the move took is reported in refreshes.

namespace tolvane::e2e {
namespace {

using namespace std::chrono_literals;

using SlideChangeTest = ScreenFixture;

// The host clock, the one the player's frames are timed by.
double monotonicNow() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Colours a pipeline without colour changes gives back within this.
constexpr int kColourTolerance = 24;
constexpr int kSampleSide = 8;
constexpr int kSampleRows = 2;
constexpr int kMoves = 5;

Rgb rgbOf(std::uint32_t colour) {
    return {static_cast<int>(colour >> 16 & 0xFF), static_cast<int>(colour >> 8 & 0xFF),
            static_cast<int>(colour & 0xFF)};
}

// One look at the middle of a monitor.
struct Sample {
    double askedAt;     // host time the request left
    double answeredAt;  // host time the picture was back: the screen showed it before then
    Rgb colour;
};

// What one monitor shows before and after the move.
struct MonitorMove {
    std::string output;
    MonitorArea area;
    std::uint32_t before;
    std::uint32_t after;
    std::vector<Sample> samples;
};

std::string describe(const Rgb& c) {
    std::ostringstream text;
    text << "(" << c.red << "," << c.green << "," << c.blue << ")";
    return text.str();
}

// Looks at the middle of every monitor as fast as the X server answers, from its own
// connection, until `stop` is set. One look covers every monitor, so each monitor is looked
// at as often as the server answers.
void sampleUntil(const std::string& display, std::vector<MonitorMove>& moves, std::mutex& guard,
                 const std::atomic<bool>& stop) {
    RootWindowCapture screen(display);
    int left = std::numeric_limits<int>::max();
    int right = 0;
    for (const MonitorMove& move : moves) {
        left = std::min(left, move.area.x + move.area.width / 2 - kSampleSide / 2);
        right = std::max(right, move.area.x + move.area.width / 2 + kSampleSide / 2);
    }
    const int y = kFirstMonitor.height / 2 - kSampleRows / 2;
    while (!stop) {
        const double askedAt = monotonicNow();
        const ScreenPicture picture = screen.capture(left, y, right - left, kSampleRows);
        const double answeredAt = monotonicNow();
        if (!picture.pixels.empty()) {
            const std::lock_guard lock(guard);
            for (MonitorMove& move : moves) {
                const int x = move.area.x + move.area.width / 2 - kSampleSide / 2;
                move.samples.push_back(
                    {askedAt, answeredAt, picture.mean(x, y, kSampleSide, kSampleRows)});
            }
        }
        std::this_thread::sleep_for(200us);
    }
}

TEST_F(SlideChangeTest, TheNextSlideFollowsTheOldWithoutBlackInBetween) {
    serveStill("red.png", 0xE03020);
    serveStill("blue.png", 0x2040E0);
    serveStill("green.png", 0x30C040);
    serveStill("yellow.png", 0xE0D030);
    const auto info = startAndFindBothOutputs();
    ASSERT_TRUE(info) << "no announcement listed two presenting outputs";
    const std::string first = info->screens.begin()->first;
    const std::string second = std::next(info->screens.begin())->first;
    std::vector<MonitorMove> moves = {{first, kFirstMonitor, 0xE03020, 0x2040E0, {}},
                                      {second, kSecondMonitor, 0x30C040, 0xE0D030, {}}};

    const auto still = [](const std::string& name) {
        return mediaLayer(model::LayerKind::imageFile, name);
    };
    subscribe();
    sendStates(*info,
               {{first, showState({{"one", still("red.png")}, {"two", still("blue.png")}})},
                {second, showState({{"one", still("green.png")}, {"two", still("yellow.png")}})}});
    ASSERT_TRUE(waitUntilShown({first, second}, 1)) << "the outputs did not load their shows";
    for (const MonitorMove& move : moves) {
        const int x = move.area.x + move.area.width / 2 - kSampleSide / 2;
        const int y = move.area.height / 2 - kSampleSide / 2;
        const ScreenPicture picture =
            captureUntil(x, y, kSampleSide, kSampleSide, [&](const auto& p) {
                return near(p.mean(x, y, kSampleSide, kSampleSide), rgbOf(move.before),
                            kColourTolerance);
            });
        ASSERT_TRUE(near(picture.mean(x, y, kSampleSide, kSampleSide), rgbOf(move.before),
                         kColourTolerance))
            << move.output << " does not show its first slide";
    }

    // Both outputs move with one datagram, as a controller moves a whole stage at once; then
    // back and forth a few times, for figures that one slow moment does not make.
    std::atomic<bool> stop{false};
    std::mutex samplesGuard;
    std::thread sampler([&] { sampleUntil(xvfb_->displayName(), moves, samplesGuard, stop); });
    std::this_thread::sleep_for(300ms);
    std::vector<double> sentAt;
    for (int move = 0; move < kMoves; ++move) {
        state::GMultiScreenState next;
        next.ids[info->guid] = {first, second};
        next.state.slideNumber = move % 2 == 0 ? 2 : 1;
        sentAt.push_back(monotonicNow());
        controller_.send(wire::Message::setState({next}));
        // Until every monitor was seen with its new slide, however long a busy machine takes;
        // then a while longer, for a flicker back to show.
        waitUntil([&] {
            const std::lock_guard lock(samplesGuard);
            return std::all_of(moves.begin(), moves.end(), [&](const MonitorMove& monitor) {
                const std::uint32_t after = move % 2 == 0 ? monitor.after : monitor.before;
                return !monitor.samples.empty() &&
                       monitor.samples.back().askedAt >= sentAt.back() &&
                       near(monitor.samples.back().colour, rgbOf(after), kColourTolerance);
            });
        });
        std::this_thread::sleep_for(500ms);
    }
    stop = true;
    sampler.join();
    sentAt.push_back(std::numeric_limits<double>::infinity());

    for (const MonitorMove& monitor : moves) {
        SCOPED_TRACE(monitor.output);
        const double rate = info->screens.at(monitor.output).refreshRate.value_or(60);
        std::vector<double> latencies;
        int coveredMoves = 0;
        for (int move = 0; move < kMoves; ++move) {
            SCOPED_TRACE("move " + std::to_string(move + 1));
            const Rgb before = rgbOf(move % 2 == 0 ? monitor.before : monitor.after);
            const Rgb after = rgbOf(move % 2 == 0 ? monitor.after : monitor.before);
            std::vector<Sample> seen;
            for (const Sample& sample : monitor.samples) {
                if (sample.askedAt >= sentAt[move] && sample.askedAt < sentAt[move + 1]) {
                    seen.push_back(sample);
                }
            }
            ASSERT_FALSE(seen.empty());
            std::optional<std::size_t> arrival;
            int foreign = 0;
            for (std::size_t i = 0; i < seen.size() && foreign < 5; ++i) {
                if (near(seen[i].colour, after, kColourTolerance)) {
                    arrival = arrival.value_or(i);
                } else if (!near(seen[i].colour, before, kColourTolerance) || arrival) {
                    // Neither picture, or the old one back after the new one came.
                    ++foreign;
                    ADD_FAILURE() << (isDark(seen[i].colour) ? "black " : "a foreign picture ")
                                  << describe(seen[i].colour) << " on screen "
                                  << (seen[i].askedAt - sentAt[move]) * 1000
                                  << " ms after the datagram left"
                                  << (arrival ? ", after the new slide had come" : "");
                }
            }
            ASSERT_TRUE(arrival) << "the new slide never came; last seen "
                                 << describe(seen.back().colour);
            // From the datagram's send to the first look that found the new slide, in
            // refreshes of the monitor; the look's own time bounds how far off that is.
            latencies.push_back((seen[*arrival].answeredAt - sentAt[move]) * rate);
            // A picture that stayed up for one refresh cannot have slipped between two looks
            // of the move when no two looks can have been a refresh apart: each was taken
            // somewhere between its request and its answer.
            double widestGap = seen.front().answeredAt - sentAt[move];
            for (std::size_t i = 1; i <= std::min(*arrival + 1, seen.size() - 1); ++i) {
                widestGap = std::max(widestGap, seen[i].answeredAt - seen[i - 1].askedAt);
            }
            coveredMoves += widestGap * rate < 1;
            std::printf(
                "slide change %d on %s: new slide on screen %.2f refreshes after the "
                "datagram was sent (looked at from %.2f); widest gap between looks "
                "%.2f refreshes\n",
                move + 1, monitor.output.c_str(), latencies.back(),
                (seen[*arrival].askedAt - sentAt[move]) * rate, widestGap * rate);
        }
        std::sort(latencies.begin(), latencies.end());
        const double median = latencies[latencies.size() / 2];
        std::printf(
            "slide change on %s: median %.2f refreshes from the datagram's send to the "
            "new slide on screen (%d moves, %d of them looked at without a gap of a "
            "refresh; %.2f Hz)\n",
            monitor.output.c_str(), median, kMoves, coveredMoves, rate);
        RecordProperty("slideChangeMedianRefreshes_" + monitor.output, std::to_string(median));
        RecordProperty("slideChangeMovesWithoutGap_" + monitor.output, coveredMoves);
    }
}

}  // namespace
}  // namespace tolvane::e2e
