#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <thread>

#include "ProcessStats.h"
#include "ScreenFixture.h"
#include "StatusPageCounts.h"
#include "base/Clock.h"
#include "media/audio/MonitorRecorder.h"
#include "media/audio/SoundServerStreams.h"
#include "media/player/Fixtures.h"
#include "wire/Message.h"

// What an output costs and how well it keeps up, as a venue sees it: an output showing a still
// draws nothing, keeps no sound stream open and, left alone, waits for no refresh; and the
// status page and the screen report count each output's presented pictures and missed
// refreshes.

namespace tolvane::e2e {
namespace {

using namespace std::chrono_literals;

// The loudest quarter second of a recording, as RMS of its first channel.
double loudestRms(const std::vector<float>& interleaved) {
    constexpr std::size_t kWindow = 48000 / 4;
    const std::size_t frames = interleaved.size() / 2;
    double loudest = 0;
    for (std::size_t start = 0; start + kWindow <= frames; start += kWindow / 2) {
        double sum = 0;
        for (std::size_t f = start; f < start + kWindow; ++f) {
            sum += static_cast<double>(interleaved[2 * f]) * interleaved[2 * f];
        }
        loudest = std::max(loudest, std::sqrt(sum / kWindow));
    }
    return loudest;
}

// A second in which the outputs presented nothing and no sound stream was open.
struct Quiet {
    bool held = false;
    std::vector<std::int64_t> before;
    std::vector<std::int64_t> after;
    int streamsSeen = 0;

    std::string describe() const {
        return "presented pictures went from " + ::testing::PrintToString(before) + " to " +
               ::testing::PrintToString(after) + " in a second, with " +
               std::to_string(streamsSeen) + " sound streams open";
    }
};

class IdleOutputTest : public ScreenFixture {
  protected:
    // The name the status page shows `output` of `info_` under.
    std::string pageName(const char* output) const {
        return info_->screens.at(output).name.value_or("?");
    }

    // The outputs' counts from a fresh status page; -1 where it had none.
    std::vector<PageCounts> counts() {
        std::vector<PageCounts> all;
        for (const char* output : {kFirstOutput, kSecondOutput}) {
            all.push_back(pageCounts(kHttpPort, pageName(output)).value_or(PageCounts{}));
        }
        return all;
    }

    // The pictures the outputs presented, from a fresh status page.
    std::vector<std::int64_t> presented() {
        std::vector<std::int64_t> pictures;
        for (const PageCounts& output : counts()) {
            pictures.push_back(output.presented);
        }
        return pictures;
    }

    // Wake-ups of the threads that wait for the outputs' v-blanks, and of the main thread; -1
    // for threads the player does not have.
    std::pair<long, long> wakeUps(pid_t pid) {
        const auto waits = threadWakeUps(pid);
        const auto found = waits.find("vblank present");
        return {found == waits.end() ? -1L : found->second, mainThreadWakeUps(pid).value_or(-1)};
    }

    // Once the outputs are up (a loading title may still fade out), waits for a second with
    // no picture drawn on either output and no sound stream on the server.
    Quiet waitUntilQuiet() {
        Quiet quiet;
        quiet.held = waitUntil(
            [&] {
                quiet.before = presented();
                quiet.streamsSeen = 0;
                const auto until = std::chrono::steady_clock::now() + 1s;
                while (std::chrono::steady_clock::now() < until) {
                    quiet.streamsSeen = std::max(
                        quiet.streamsSeen, media::audio::playbackStreamCount(sound_.address()));
                    std::this_thread::sleep_for(100ms);
                }
                quiet.after = presented();
                return quiet.before == quiet.after && quiet.before[0] > 0 && quiet.before[1] > 0 &&
                       quiet.streamsSeen == 0;
            },
            60s);
        return quiet;
    }

    // Three seconds of the player left alone: how often the threads that wait for v-blanks
    // and the main thread woke.
    struct Rest {
        bool held = false;
        long vblankWakeUps = -1;
        long mainWakeUps = -1;

        std::string describe() const {
            return "in the last 3 s at rest the v-blank threads woke " +
                   std::to_string(vblankWakeUps) + " times and the main thread " +
                   std::to_string(mainWakeUps) + " times";
        }
    };

    // Waits up to `within` for three seconds in which no v-blank thread woke and the main thread
    // woke no more than its own business needs (announcing itself every second, the status
    // page): far fewer times than the outputs' refreshes would wake it.
    Rest waitForRest(std::chrono::seconds within) {
        constexpr long kMainWakeUps = 45;
        const pid_t pid = player_.pid();
        Rest rest;
        rest.held = waitUntil(
            [&] {
                const auto before = wakeUps(pid);
                std::this_thread::sleep_for(3s);
                const auto after = wakeUps(pid);
                rest.vblankWakeUps = after.first - before.first;
                rest.mainWakeUps = after.second - before.second;
                return before.first >= 0 && before.second >= 0 && rest.vblankWakeUps == 0 &&
                       rest.mainWakeUps <= kMainWakeUps;
            },
            within);
        return rest;
    }

    // The screens of an announcement listing both outputs as it came over the wire, keys and
    // all; none when no such announcement came.
    std::optional<base::coding::Object> announcedScreens() {
        discardReceived();
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < deadline) {
            controller_.send(wire::Message::scan(std::nullopt));
            while (const auto received = controller_.receive(nullptr, 250ms)) {
                if (!received->value || received->value->kind != wire::MessageKind::ann) {
                    continue;
                }
                const auto* node = received->value->payload.asObject();
                const auto* screens = node ? node->find("screens") : nullptr;
                const auto* table = screens ? screens->asObject() : nullptr;
                if (table && table->contains(kFirstOutput) && table->contains(kSecondOutput)) {
                    return *table;
                }
            }
        }
        return std::nullopt;
    }

    // Whether the middle of the first output's monitor shows `colour` (0xRRGGBB) within a
    // little per channel.
    bool firstOutputShows(std::uint32_t colour) { return monitorShows(kFirstMonitor, colour); }

    bool monitorShows(const MonitorArea& monitor, std::uint32_t colour) {
        const ScreenSampler::Area middle{monitor.x + monitor.width / 2, monitor.height / 2, 1, 1};
        const auto pixels = sampler().sample(middle);
        if (!pixels || pixels->empty()) {
            return false;
        }
        for (const int shift : {0, 8, 16}) {
            const int seen = static_cast<int>(((*pixels)[0] >> shift) & 0xff);
            const int wanted = static_cast<int>((colour >> shift) & 0xff);
            if (std::abs(seen - wanted) > 2) {
                return false;
            }
        }
        return true;
    }
};

TEST_F(IdleOutputTest, TheStatusPageCountsEachOutputsPicturesAsItPlaysAndTheAnnouncementsDoNot) {
    ASSERT_EQ(startPlayingShows(), "");
    serveMedium("counter.mov", media::testing::counterClip3s());
    serveStill("still.png", 0x3366CC);
    sendStates(
        *info_,
        {{kFirstOutput, showState({{"clip", mediaLayer(model::LayerKind::videoFile, "counter.mov",
                                                       model::LayerEnding::loop)}})},
         {kSecondOutput,
          showState({{"still", mediaLayer(model::LayerKind::imageFile, "still.png")}})}});
    ASSERT_TRUE(waitUntilShown({kFirstOutput, kSecondOutput}, 1));
    const std::string first = info_->screens.at(kFirstOutput).name.value_or("?");
    const std::string second = info_->screens.at(kSecondOutput).name.value_or("?");

    // Both outputs have their counts on the page, and the playing one's presented pictures go
    // up by a second's worth of the clip's while the page is looked at again and again.
    std::optional<PageCounts> start;
    ASSERT_TRUE(waitUntil([&] {
        start = pageCounts(kHttpPort, first);
        const auto other = pageCounts(kHttpPort, second);
        return start && other && start->presented > 0 && start->missed >= 0 &&
               other->presented > 0 && other->missed >= 0;
    })) << "the page does not show both outputs' counts";
    std::optional<PageCounts> later;
    EXPECT_TRUE(waitUntil([&] {
        later = pageCounts(kHttpPort, first);
        return later && later->presented >= start->presented + 30;
    })) << "the playing output's presented pictures stayed at "
        << (later ? later->presented : -1) << " from " << start->presented;
    if (later) {
        EXPECT_GE(later->missed, start->missed);
    }

    // The announcements carry the screen report as controllers know it, without the counts.
    const auto screens = announcedScreens();
    ASSERT_TRUE(screens) << "no announcement listed both outputs";
    for (const auto& [output, screen] : *screens) {
        const base::coding::Object* keys = screen.asObject();
        ASSERT_NE(keys, nullptr) << output;
        EXPECT_TRUE(keys->contains("refreshRate")) << output;
        EXPECT_FALSE(keys->contains("presentedFrames")) << output;
        EXPECT_FALSE(keys->contains("missedRefreshes")) << output;
    }
}

TEST_F(IdleOutputTest, AStillDrawsNothingAndKeepsNoSoundStreamUntilAClipPlays) {
    ASSERT_EQ(startPlayingShows(), "");
    serveStill("still.png", 0x3366CC);
    serveMedium("counter.mov", media::testing::counterClip3s());
    const auto still = showState({{"still", mediaLayer(model::LayerKind::imageFile, "still.png")}});
    sendStates(*info_, {{kFirstOutput, still}, {kSecondOutput, still}});
    ASSERT_TRUE(waitUntilShown({kFirstOutput, kSecondOutput}, 1));

    const Quiet quiet = waitUntilQuiet();
    EXPECT_TRUE(quiet.held) << quiet.describe();

    // A clip with sound then plays on the first output: the server gets a stream, and the
    // clip's tone is heard.
    media::audio::MonitorRecorder recorder(base::MonotonicClock::shared());
    ASSERT_EQ(recorder.start(sound_.address(), "test"), "");
    sendState(kFirstOutput,
              showState({{"clip", mediaLayer(model::LayerKind::videoFile, "counter.mov",
                                             model::LayerEnding::loop)}}));
    EXPECT_TRUE(waitUntil([&] { return media::audio::playbackStreamCount(sound_.address()) == 1; }))
        << "no sound stream opened for the clip";
    // The clip's tone: 480 Hz at 1/8 over two channels, 3 dB less each.
    const double toneRms = 0.125 / std::sqrt(2.0) / std::sqrt(2.0);
    EXPECT_TRUE(waitUntil([&] { return loudestRms(recorder.samples()) > toneRms / 2; }))
        << "the clip was not heard; loudest RMS " << loudestRms(recorder.samples());
    recorder.stop();
}

TEST_F(IdleOutputTest, AQuietStillShowsEachNewStateAsItComes) {
    ASSERT_EQ(startPlayingShows(), "");
    const struct {
        const char* name;
        std::uint32_t colour;
    } stills[] = {{"blue.png", 0x3366CC}, {"orange.png", 0xCC6633}, {"green.png", 0x33CC66}};
    for (const auto& still : stills) {
        serveStill(still.name, still.colour);
    }
    const auto showing = [](const char* name) {
        return showState({{"still", mediaLayer(model::LayerKind::imageFile, name)}});
    };
    sendStates(*info_,
               {{kFirstOutput, showing(stills[0].name)}, {kSecondOutput, showing(stills[0].name)}});
    ASSERT_TRUE(waitUntilShown({kFirstOutput, kSecondOutput}, 1));

    // Each time the outputs have gone quiet, a controller's new state reaches the screen.
    for (const auto& still : std::span(stills).subspan(1)) {
        const Quiet quiet = waitUntilQuiet();
        ASSERT_TRUE(quiet.held) << quiet.describe();
        sendState(kFirstOutput, showing(still.name));
        EXPECT_TRUE(waitUntil([&] { return firstOutputShows(still.colour); }))
            << "the first output never showed " << still.name << " after a quiet second";
    }
}

TEST_F(IdleOutputTest, AStillLeftAloneWaitsForNoRefreshYetShowsTheNextStateAtOnce) {
    ASSERT_EQ(startPlayingShows(), "");
    serveStill("blue.png", 0x3366CC);
    serveStill("orange.png", 0xCC6633);
    const auto showing = [](const char* name) {
        return showState({{"still", mediaLayer(model::LayerKind::imageFile, name)}});
    };
    sendStates(*info_, {{kFirstOutput, showing("blue.png")}, {kSecondOutput, showing("blue.png")}});
    ASSERT_TRUE(waitUntilShown({kFirstOutput, kSecondOutput}, 1));

    // Nobody talks to the player now, yet it goes on with its own business: announcing itself
    // every second, and keeping its status page. None of that changes a picture, so the
    // threads that wait for the outputs' v-blanks come to sleep for good.
    const Rest rest = waitForRest(60s);
    EXPECT_TRUE(rest.held) << rest.describe();

    // A controller's next state still reaches the screen.
    sendState(kFirstOutput, showing("orange.png"));
    EXPECT_TRUE(waitUntil([&] { return firstOutputShows(0xCC6633); }))
        << "the first output never showed the next still after sleeping";
}

TEST_F(IdleOutputTest, AStillBesideAWaitingScreenSoonWaitsForNoRefreshAndMissesNone) {
    ASSERT_EQ(startPlayingShows(), "");
    serveStill("blue.png", 0x3366CC);
    serveStill("orange.png", 0xCC6633);
    const auto showing = [](const char* name) {
        return showState({{"still", mediaLayer(model::LayerKind::imageFile, name)}});
    };
    // The second output gets no show: it stays on its waiting screen, the computer's name over
    // black, where nothing moves.
    sendState(kFirstOutput, showing("blue.png"));
    ASSERT_TRUE(waitUntilShown({kFirstOutput}, 1));

    // Both outputs come to sleep a few seconds after the still arrived (30 s: a bound for a
    // loaded machine, not a speed test).
    const Rest rest = waitForRest(30s);
    EXPECT_TRUE(rest.held) << rest.describe();

    // An output at rest misses no refresh: it had no new picture to show at any of them.
    const std::vector<PageCounts> atRest = counts();
    std::this_thread::sleep_for(2s);
    const std::vector<PageCounts> later = counts();
    for (std::size_t output = 0; output < later.size(); ++output) {
        EXPECT_GE(atRest[output].presented, 1) << "output " << output + 1;
        EXPECT_EQ(later[output].missed, atRest[output].missed) << "output " << output + 1;
        // Before it came to rest a loaded machine may have made it miss a few; an output that
        // counted the refreshes it slept through would have hundreds by now.
        EXPECT_LE(later[output].missed, 60) << "output " << output + 1;
    }

    // The waiting screen wakes for the state a controller sends it.
    sendState(kSecondOutput, showing("orange.png"));
    EXPECT_TRUE(waitUntil([&] { return monitorShows(kSecondMonitor, 0xCC6633); }))
        << "the waiting screen never showed the still sent to it after sleeping";
}

TEST_F(IdleOutputTest, AnIdentificationScreenLeftAloneDropsTheNameOfAControllerThatLeft) {
    ASSERT_EQ(startPlayingShows(), "");
    serveStill("blue.png", 0x3366CC);
    // The identification screen over a still, with the name of the controller that holds
    // the output for as long as it stays subscribed.
    auto identifying = showState({{"still", mediaLayer(model::LayerKind::imageFile, "blue.png")}});
    identifying.trackID = "/id";
    identifying.satbase = "Main Show";
    identifying.satname = "Stage Left";
    sendStates(*info_, {{kFirstOutput, identifying}, {kSecondOutput, identifying}});
    ASSERT_TRUE(waitUntilShown({kFirstOutput, kSecondOutput}, 1));

    // The controller stays subscribed until the screen names it, then says nothing more: the
    // outputs go quiet, and a few seconds later the player's own once-a-second report finds the
    // subscription lapsed. A lapse forgets the controllers the outputs named, so its states go
    // again once it is subscribed: the subscription made at the start may have lapsed while the
    // shows loaded on a busy machine.
    subscribe();
    sendStates(*info_, {{kFirstOutput, identifying}, {kSecondOutput, identifying}});
    const auto whole = [&](const std::function<bool(const ScreenPicture&)>& accept) {
        return captureUntil(kFirstMonitor.x, 0, kFirstMonitor.width, kFirstMonitor.height, accept,
                            60s);
    };
    // The controller's name is the bold white line of the notice area, in a band where the
    // screen draws nothing else. Looked for there rather than waiting for the screen to hold
    // still: a software GL driver on a busy machine can hold a new picture back for seconds.
    const auto namesTheController = [](const ScreenPicture& picture) {
        if (picture.pixels.size() !=
            static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height)) {
            return false;
        }
        int white = 0;
        for (int y = picture.height * 845 / 1000; y < picture.height * 875 / 1000; ++y) {
            for (int x = 0; x < picture.width; ++x) {
                const Rgb& pixel = picture.pixels[static_cast<std::size_t>(y * picture.width + x)];
                white += pixel.red > 200 && pixel.green > 200 && pixel.blue > 200;
            }
        }
        return white > 50;
    };
    // Meanwhile the controller keeps its subscription and, as controllers do, sends its states
    // again now and then: a report of the player's that a busy main thread ran late may still
    // have found the subscription lapsed.
    auto resent = std::chrono::steady_clock::now();
    const ScreenPicture named = whole([&](const ScreenPicture& picture) {
        subscribe();
        if (std::chrono::steady_clock::now() - resent > 3s) {
            sendStates(*info_, {{kFirstOutput, identifying}, {kSecondOutput, identifying}});
            resent = std::chrono::steady_clock::now();
        }
        std::this_thread::sleep_for(200ms);
        return namesTheController(picture);
    });
    ASSERT_TRUE(namesTheController(named))
        << "the identification screen never named the controller";
    const ScreenPicture after =
        whole([&](const ScreenPicture& picture) { return !namesTheController(picture); });
    EXPECT_FALSE(namesTheController(after))
        << "the identification screen still names the controller long after it left";
}

}  // namespace
}  // namespace tolvane::e2e
