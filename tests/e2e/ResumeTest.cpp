#include <gmock/gmock.h>
#include <signal.h>

#include <atomic>
#include <cmath>
#include <iostream>
#include <numbers>
#include <thread>

#include "PlayerFixture.h"
#include "ProcessStats.h"
#include "RootWindowCapture.h"
#include "ScreenSampler.h"
#include "StatusPageCounts.h"
#include "StoredPlayerStates.h"
#include "XDisplayProbe.h"
#include "wire/Message.h"

// The player's power is cut (or it is killed) in the middle of a show: started again, it
// counts down on screen and then shows the same show at the same slide by itself, with no
// controller around.

namespace tolvane::e2e {
namespace {

using namespace std::chrono_literals;

using ResumeTest = PlayerFixture;

// A show of `count` black slides named after `show`, at `slide` (1-based), playing.
state::GScreenState showOfBlankSlides(const std::string& show, int count, std::int64_t slide) {
    model::CompositionState record;
    record.items.emplace();
    record.slide.emplace();
    for (int i = 1; i <= count; ++i) {
        const std::string id = show + "-" + std::to_string(i);
        model::LayerState blank;
        blank.kind = model::LayerKind::blank;
        model::SlideState slideRecord;
        slideRecord.name = id;
        slideRecord.bases.emplace();
        slideRecord.bases->insert("picture");
        slideRecord.base.emplace();
        (*slideRecord.base)["picture"] = blank;
        record.items->insert(model::ItemID::forSlide(id));
        (*record.slide)[id] = slideRecord;
    }
    state::GScreenState state;
    state.compstate = std::move(record);
    state.slideNumber = slide;
    state.playing = true;
    return state;
}

// The slide each output of an announcement shows; none for outputs without a slide.
std::map<std::string, std::int64_t> slidesOf(const state::GNodeInfo& info) {
    std::map<std::string, std::int64_t> slides;
    for (const auto& [name, screen] : info.screens) {
        if (screen.slideNumber) {
            slides[name] = *screen.slideNumber;
        }
    }
    return slides;
}

// Each output of an announcement with its slide and measured refresh rate, for failure messages.
std::string describeOutputs(const state::GNodeInfo& info) {
    std::string text;
    for (const auto& [name, screen] : info.screens) {
        text += name + ": slide " + std::to_string(screen.slideNumber.value_or(0)) + " at " +
                std::to_string(screen.refreshRate.value_or(0)) + " Hz; ";
    }
    return text;
}

// The slide each stored state is at.
std::map<std::string, std::int64_t> slidesOf(const StoredPlayerStates& stored) {
    std::map<std::string, std::int64_t> slides;
    for (const auto& [name, state] : stored.states) {
        if (state.slideNumber) {
            slides[name] = *state.slideNumber;
        }
    }
    return slides;
}

// The square of a monitor the resume countdown is drawn in: a white disc a quarter of the
// monitor's height across, centred across it in the band above the computer's name (its centre
// at 19% of the height), with a digit cut out of it.
struct CountdownSquare {
    int left;
    int top;
    int side;
};

CountdownSquare countdownSquare(const XDisplayProbe::Monitor& monitor) {
    const int side = std::min(monitor.width, monitor.height) / 4;
    return {monitor.x + (monitor.width - side) / 2,
            monitor.y + static_cast<int>(std::lround(monitor.height * 0.19)) - side / 2, side};
}

// Whether the square shows the countdown: sampled on a circle between the digit and the disc's
// edge, which nothing else the player draws (its name, its hints) nor the X server's own
// background fills.
bool showsCountdown(const ScreenPicture& picture, const CountdownSquare& square) {
    if (picture.pixels.empty()) {
        return false;
    }
    const double radius = square.side * 0.33;
    constexpr int kSamples = 36;
    int white = 0;
    for (int i = 0; i < kSamples; ++i) {
        const double angle = 2 * std::numbers::pi * i / kSamples;
        const Rgb& pixel =
            picture.at(square.left + static_cast<int>(square.side / 2 + radius * std::cos(angle)),
                       square.top + static_cast<int>(square.side / 2 + radius * std::sin(angle)));
        white += pixel.red >= 0xc0 && pixel.green >= 0xc0 && pixel.blue >= 0xc0;
    }
    return white >= kSamples * 9 / 10;
}

bool showsCountdown(RootWindowCapture& screen, const XDisplayProbe::Monitor& monitor) {
    const CountdownSquare square = countdownSquare(monitor);
    // Only that square is read, so the screen is looked at often while the countdown runs.
    return showsCountdown(screen.capture(square.left, square.top, square.side, square.side),
                          square);
}

// Looks at every monitor as often as the X server answers, from its own connection and thread
// until stopped: whether it showed the countdown. The scans the
// test sends meanwhile wait for answers; a look taken only between them missed the countdown on a
// busy machine.
class CountdownWatcher {
  public:
    CountdownWatcher(const std::string& display, std::vector<XDisplayProbe::Monitor> monitors)
        : monitors_(std::move(monitors)), thread_([this, display] { watch(display); }) {}
    ~CountdownWatcher() { stop(); }

    void stop() {
        stopping_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    // The monitors that showed it; read after stop().
    const std::set<std::string>& countedDown() const { return countedDown_; }

  private:
    void watch(const std::string& display) {
        watchAheadOfTheMachine();
        RootWindowCapture screen(display);
        while (!stopping_) {
            for (const auto& monitor : monitors_) {
                if (showsCountdown(screen, monitor)) {
                    countedDown_.insert(monitor.name);
                }
            }
            std::this_thread::sleep_for(1ms);
        }
    }

    const std::vector<XDisplayProbe::Monitor> monitors_;
    std::set<std::string> countedDown_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

TEST_F(ResumeTest, AfterAKillTheCountdownShowsAndThenTheSameShowsAtTheirSlides) {
    ASSERT_EQ(startPlayer(), "");
    const auto info = scanForBothOutputs();
    ASSERT_TRUE(info) << "no announcement listed two presenting outputs";
    ASSERT_EQ(info->screens.size(), 2u);
    const std::string first = info->screens.begin()->first;
    const std::string second = std::next(info->screens.begin())->first;

    // Two different shows, each on a slide past the first: a resume that swapped them or
    // started them over would show.
    const std::map<std::string, std::int64_t> expected = {{first, 2}, {second, 4}};
    state::GMultiScreenState firstShow;
    firstShow.ids[info->guid].insert(first);
    firstShow.state = showOfBlankSlides("intro", 3, expected.at(first));
    state::GMultiScreenState secondShow;
    secondShow.ids[info->guid].insert(second);
    secondShow.state = showOfBlankSlides("finale", 5, expected.at(second));
    controller_.send(wire::Message::setState({firstShow, secondShow}));
    std::map<std::string, std::int64_t> lastAnnounced;
    std::string lastOutputs;
    ASSERT_TRUE(scanForAnnouncement([&](const state::GNodeInfo& announced) {
        lastAnnounced = slidesOf(announced);
        return lastAnnounced == expected;
    })) << "the outputs never showed the controller's slides; the last announcement had "
        << ::testing::PrintToString(lastAnnounced);
    ASSERT_TRUE(waitUntil([&] {
        return slidesOf(readStoredPlayerStates(folder_.path())) == expected;
    })) << "the shows were not stored for the resume";

    const auto killed = player_.stop(SIGKILL, kStopTimeout);
    ASSERT_EQ(killed.signal, std::optional<int>(SIGKILL));
    {
        const StoredPlayerStates stored = readStoredPlayerStates(folder_.path());
        EXPECT_THAT(stored.corrupt, ::testing::IsEmpty());
        EXPECT_EQ(slidesOf(stored), expected);
    }

    // Started again as a venue's start-up would: the same folders, no controller's state.
    const XDisplayProbe probe(xvfb_->displayName());
    ASSERT_TRUE(probe.isConnected());
    RootWindowCapture screen(xvfb_->displayName());
    ASSERT_EQ(screen.error(), "");
    const std::vector<XDisplayProbe::Monitor> monitors = probe.monitors();
    ASSERT_EQ(monitors.size(), 2u);
    // Watched as someone in the room would: the countdown on each monitor, then the shows.
    CountdownWatcher watcher(xvfb_->displayName(), monitors);
    const auto restartedAt = std::chrono::steady_clock::now();
    ASSERT_EQ(player_.start(TOLVANE_PLAYER_PATH, remoteControlArguments(), playerEnvironment(),
                            folder_ / "restarted.log"),
              "");
    std::optional<state::GNodeInfo> resumed;
    // When the status page first had every output past its first picture, the black it shows
    // before anything else: from then on what the outputs draw is on screen. Refreshing alone
    // tells less: a software GL driver on a loaded machine can take seconds over the first
    // picture it draws with a texture while the outputs refresh.
    std::optional<std::chrono::steady_clock::time_point> drawingAt;
    const auto allDrawing = [&] {
        return std::all_of(info->screens.begin(), info->screens.end(), [&](const auto& entry) {
            const auto counts = pageCounts(kHttpPort, entry.second.name.value_or("?"));
            return counts && counts->presented >= 2;
        });
    };
    const auto deadline = restartedAt + kStartTimeout;
    while (!resumed && player_.isRunning() && std::chrono::steady_clock::now() < deadline) {
        if (!drawingAt && allDrawing()) {
            drawingAt = std::chrono::steady_clock::now();
        }
        discardReceived();
        controller_.send(wire::Message::scan(std::nullopt));
        while (const auto received = controller_.receive(nullptr, 100ms)) {
            const auto* announced = received->message
                                        ? std::get_if<state::GNodeInfo>(&received->message->payload)
                                        : nullptr;
            if (announced) {
                lastAnnounced = slidesOf(*announced);
                lastOutputs = describeOutputs(*announced);
            }
            if (announced && lastAnnounced == expected) {
                resumed = *announced;
                break;
            }
        }
    }
    const auto resumedAt = std::chrono::steady_clock::now();
    watcher.stop();
    const std::set<std::string>& countedDown = watcher.countedDown();
    ASSERT_TRUE(resumed)
        << "the shows did not come back at their slides; the last announcement had "
        << ::testing::PrintToString(lastAnnounced) << " (" << lastOutputs << ")";
    // The countdown runs its five seconds before the hand-over however fast the machine is.
    EXPECT_GE(resumedAt - restartedAt, 5s) << "the shows came back without the countdown's wait";
    // What is on screen depends on speed: the countdown ends six seconds after the outputs are
    // set up, whenever their first pictures reach the screen, so an output shows it only if it
    // draws within those seconds, which a loaded machine may not. When the outputs were drawing
    // two seconds or more before the shows came back, the countdown must have been seen;
    // otherwise it is only reported. That it is gone once the shows are on is asserted below.
    const auto since = [&](std::chrono::steady_clock::time_point at) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(at - restartedAt).count();
    };
    std::cout << "countdown seen on " << countedDown.size() << " of " << monitors.size()
              << " monitors; outputs drawing "
              << (drawingAt ? std::to_string(since(*drawingAt)) + " ms" : std::string("never"))
              << " and the shows back " << since(resumedAt) << " ms after the start\n";
    RecordProperty("monitorsCountingDown", static_cast<int>(countedDown.size()));
    if (drawingAt && resumedAt - *drawingAt >= 2s) {
        EXPECT_FALSE(countedDown.empty())
            << "no monitor showed the resume countdown, though the outputs were drawing "
            << since(*drawingAt) << " ms after the start and the shows came back after "
            << since(resumedAt) << " ms";
    }
    EXPECT_EQ(resumed->guid, info->guid);
    // Once the shows are on, the countdown is gone.
    EXPECT_TRUE(waitUntil([&] {
        return std::none_of(monitors.begin(), monitors.end(),
                            [&](const auto& monitor) { return showsCountdown(screen, monitor); });
    })) << "the countdown stayed on screen after the resume";

    // The store still holds the same shows, whole.
    const StoredPlayerStates stored = readStoredPlayerStates(folder_.path());
    EXPECT_THAT(stored.corrupt, ::testing::IsEmpty());
    EXPECT_EQ(slidesOf(stored), expected);
    ASSERT_TRUE(stored.states.contains(first) && stored.states.contains(second));
    EXPECT_EQ(stored.states.at(first).compstate, firstShow.state.compstate);
    EXPECT_EQ(stored.states.at(second).compstate, secondShow.state.compstate);
}

}  // namespace
}  // namespace tolvane::e2e
