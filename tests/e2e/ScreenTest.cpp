#include <gmock/gmock.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <thread>

#include "ScreenFixture.h"
#include "base/Clock.h"
#include "base/LoadedMachineWait.h"
#include "media/audio/MonitorRecorder.h"
#include "media/player/Fixtures.h"

// What the room sees and hears once a controller has sent each output its show: a clip
// playing with its sound on the first monitor, a still with the screen's own look on the second.

namespace tolvane::e2e {
namespace {

using namespace std::chrono_literals;

using ScreenTest = ScreenFixture;

// The generated clips' tone: 480 Hz, made at an amplitude of 1/8 and spread from one channel
// over two at 3 dB less each.
constexpr double kToneFrequency = 480;
constexpr double kToneAmplitude = 0.125 / std::numbers::sqrt2;
constexpr double kSampleRate = 48000;

constexpr std::uint32_t kStillColour = 0x3366CC;
constexpr double kMargin = 0.1;

// The index the counter picture filling `monitor` shows now: eight stripes across, bit 0 at
// the left, each white or black; -1 when a stripe is neither, or the stripes do not reach from
// the top of the monitor to its bottom. Three bands across the monitor are read, not all of it,
// so that a look takes little of the X server's time.
int shownIndex(RootWindowCapture& screen, const MonitorArea& monitor) {
    constexpr int kBand = 16;
    std::vector<ScreenPicture> bands;
    for (const int y : {monitor.height / 10, monitor.height / 2, monitor.height * 9 / 10}) {
        bands.push_back(screen.capture(monitor.x, y - kBand / 2, monitor.width, kBand));
        if (bands.back().pixels.empty()) {
            return -1;
        }
    }
    int index = 0;
    for (int bit = 0; bit < 8; ++bit) {
        const int x = monitor.x + (2 * bit + 1) * monitor.width / 16;
        std::optional<bool> white;
        for (const ScreenPicture& band : bands) {
            const Rgb colour = band.mean(x - kBand / 2, band.y, kBand, kBand);
            const bool isWhite = near(colour, {235, 235, 235}, 40);
            if (!isWhite && !isDark(colour, 40)) {
                return -1;
            }
            if (white && *white != isWhite) {
                return -1;
            }
            white = isWhite;
        }
        index |= *white ? 1 << bit : 0;
    }
    return index;
}

// Level and pitch of one channel of a stretch of recorded sound.
struct ToneMeasure {
    double rms = 0;
    double frequency = 0;
};

ToneMeasure measure(const std::vector<float>& interleaved, std::size_t channel,
                    std::size_t firstFrame, std::size_t frames) {
    double sum = 0;
    int crossings = 0;
    float previous = interleaved[firstFrame * 2 + channel];
    for (std::size_t frame = firstFrame; frame < firstFrame + frames; ++frame) {
        const float sample = interleaved[frame * 2 + channel];
        sum += static_cast<double>(sample) * sample;
        crossings += (previous < 0) != (sample < 0);
        previous = sample;
    }
    return {std::sqrt(sum / static_cast<double>(frames)),
            crossings / 2.0 / (static_cast<double>(frames) / kSampleRate)};
}

TEST_F(ScreenTest, AClipPlaysWithItsToneOnTheFirstMonitorAndAStillWithItsLookOnTheSecond) {
    serveMedium("counter.mov", media::testing::counterClip3s());
    serveStill("still.png", kStillColour);
    const auto info = startAndFindBothOutputs();
    ASSERT_TRUE(info) << "no announcement listed two presenting outputs";
    ASSERT_EQ(info->screens.size(), 2u);
    const std::string first = info->screens.begin()->first;
    const std::string second = std::next(info->screens.begin())->first;

    media::audio::MonitorRecorder recorder(base::MonotonicClock::shared());
    ASSERT_EQ(recorder.start(sound_.address(), "test"), "");

    state::GScreenState clip =
        showState({{"clip", mediaLayer(model::LayerKind::videoFile, "counter.mov",
                                       model::LayerEnding::loop)}});
    state::GScreenState still =
        showState({{"still", mediaLayer(model::LayerKind::imageFile, "still.png")}});
    still.layout = state::CanvasLayout::marginBox;
    still.margins = state::PlayerMargin{kMargin, kMargin, kMargin, kMargin};
    still.saturation = 0;
    subscribe();
    sendStates(*info, {{first, clip}, {second, still}});
    ASSERT_TRUE(waitUntilShown({first, second}, 1))
        << "the outputs did not load their shows; the controller's media server was asked for "
        << ::testing::PrintToString(media_->requested());
    EXPECT_EQ(media_->requested(), (std::set<std::string>{"counter.mov", "still.png"}));

    // The clip fills the first monitor and moves on.
    // Looked at until three pictures were seen, or a good while: a slow machine plays slowly,
    // but it plays (its first pictures wait for the software GL driver's shaders).
    std::vector<int> indices;
    std::set<int> seen;  // whole counter pictures
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (seen.size() < 3 && std::chrono::steady_clock::now() < deadline) {
        // The picture may change between the bands of one look: such a look is taken again.
        int index = -1;
        for (int attempt = 0; attempt < 5 && index < 0; ++attempt) {
            index = shownIndex(*screen_, kFirstMonitor);
        }
        indices.push_back(index);
        if (index >= 0) {
            seen.insert(index);
        }
        std::this_thread::sleep_for(200ms);
    }
    SCOPED_TRACE("counter pictures seen: " + ::testing::PrintToString(indices));
    std::printf("counter pictures seen: %s\n", ::testing::PrintToString(indices).c_str());
    // A look may find no whole counter picture while the layer's loading title still covers
    // part of it on a slow machine; what it finds must be the clip's, and it must move on.
    for (const int index : seen) {
        EXPECT_LT(index, 90);
    }
    EXPECT_GE(seen.size(), 3u) << "the clip does not play";

    // The still sits inside its margins, in grey: the screen's saturation took its colour.
    const MonitorArea& monitor = kSecondMonitor;
    const int left = monitor.x + static_cast<int>(monitor.width * kMargin);
    const int top = static_cast<int>(monitor.height * kMargin);
    const int innerWidth = monitor.width - 2 * static_cast<int>(monitor.width * kMargin);
    const int innerHeight = monitor.height - 2 * top;
    const auto inside = [&](const ScreenPicture& p, int dx, int dy) {
        return p.mean(left + dx - 8, top + dy - 8, 16, 16);
    };
    const auto isGrey = [](const Rgb& c) {
        return near(c, {c.green, c.green, c.green}, 12) && c.green > 40;
    };
    const ScreenPicture picture = captureUntil(
        monitor.x, 0, monitor.width, monitor.height,
        [&](const ScreenPicture& p) { return isGrey(inside(p, innerWidth / 2, innerHeight / 2)); });
    // Just inside each edge of the box, and in its middle.
    for (const auto& [dx, dy] :
         std::vector<std::pair<int, int>>{{innerWidth / 2, innerHeight / 2},
                                          {12, innerHeight / 2},
                                          {innerWidth - 12, innerHeight / 2},
                                          {innerWidth / 2, 12},
                                          {innerWidth / 2, innerHeight - 12}}) {
        const Rgb colour = inside(picture, dx, dy);
        EXPECT_TRUE(isGrey(colour)) << "at " << dx << "," << dy << " in the box: " << colour.red
                                    << "," << colour.green << "," << colour.blue;
    }
    // The margins, just outside each edge of the box.
    for (const auto& [x, y] :
         std::vector<std::pair<int, int>>{{left - 12, top + innerHeight / 2},
                                          {left + innerWidth + 12, top + innerHeight / 2},
                                          {left + innerWidth / 2, top - 12},
                                          {left + innerWidth / 2, top + innerHeight + 12}}) {
        const Rgb colour = picture.mean(x - 8, y - 8, 16, 16);
        EXPECT_TRUE(isDark(colour)) << "margin at " << x << "," << y << ": " << colour.red << ","
                                    << colour.green << "," << colour.blue;
    }

    // The clip's sound: its tone at its own level, in both channels.
    std::this_thread::sleep_for(1500ms);
    recorder.stop();
    const std::vector<float> heard = recorder.samples();
    const std::size_t frames = heard.size() / 2;
    const std::size_t window = static_cast<std::size_t>(kSampleRate / 4);
    ASSERT_GE(frames, 2 * window) << "the monitor recorded " << frames << " frames";
    for (std::size_t channel = 0; channel < 2; ++channel) {
        SCOPED_TRACE("channel " + std::to_string(channel));
        // The loudest quarter second: the clip loops, and its restart may leave a gap.
        ToneMeasure loudest;
        for (std::size_t start = 0; start + window <= frames; start += window / 2) {
            const ToneMeasure m = measure(heard, channel, start, window);
            if (m.rms > loudest.rms) {
                loudest = m;
            }
        }
        std::printf("channel %zu heard at RMS %.4f (the clip's %.4f), %.1f Hz\n", channel,
                    loudest.rms, kToneAmplitude / std::numbers::sqrt2, loudest.frequency);
        EXPECT_NEAR(loudest.rms, kToneAmplitude / std::numbers::sqrt2, 0.1 * kToneAmplitude);
        EXPECT_NEAR(loudest.frequency, kToneFrequency, 10);
    }
}

// A clip whose file runs on past its pictures and sound (a second sound track and subtitles to
// 9 s beside 6 s of both) is played whole, over and over, and never reported; a copy of it cut
// short is. The copy plays beside it, so the report that did come shows the one that did not
// was looked for.
TEST_F(ScreenTest, AWholeClipWithLongerTracksBesideThePlayedOnesIsNoFailureButItsCutCopyIs) {
    const std::string whole = media::testing::mkvWithSoundAndSubtitlesTo9s();
    serveMedium("tracks.mkv", whole);
    serveMedium("tracks-cut.mkv", media::testing::truncatedCopy(whole, "e2e-tracks-cut.mkv", 0.4));
    const auto info = startAndFindBothOutputs();
    ASSERT_TRUE(info) << "no announcement listed two presenting outputs";
    const std::string first = info->screens.begin()->first;
    const std::string second = std::next(info->screens.begin())->first;
    const auto looping = [](const std::string& medium) {
        return showState(
            {{"clip", mediaLayer(model::LayerKind::videoFile, medium, model::LayerEnding::loop)}});
    };
    subscribe();
    sendStates(*info, {{first, looping("tracks.mkv")}, {second, looping("tracks-cut.mkv")}});
    const auto failures = [](const state::GNodeInfo& announced, const std::string& output) {
        const auto found = announced.screens.find(output);
        return found == announced.screens.end() || !found->second.loadFailures
                   ? std::vector<std::string>{}
                   : *found->second.loadFailures;
    };
    const auto cutReported = scanForAnnouncement(
        [&](const state::GNodeInfo& announced) { return !failures(announced, second).empty(); },
        tolvane::testing::kLoadedMachineWait);
    ASSERT_TRUE(cutReported) << "the cut copy was never reported";
    EXPECT_THAT(failures(*cutReported, second), ::testing::ElementsAre("tracks-cut.mkv"));

    // The whole clip's counter, looked at until it came round again from its last pictures
    // (180 at 30 a second) to its first: its data was read to the end meanwhile.
    std::vector<int> indices;
    bool nearTheEnd = false;
    bool cameRound = false;
    const auto deadline =
        std::chrono::steady_clock::now() + 2 * tolvane::testing::kLoadedMachineWait;
    while (!cameRound && std::chrono::steady_clock::now() < deadline) {
        int index = -1;
        for (int attempt = 0; attempt < 5 && index < 0; ++attempt) {
            index = shownIndex(*screen_, kFirstMonitor);
        }
        if (index >= 0 && (indices.empty() || indices.back() != index)) {
            indices.push_back(index);
        }
        nearTheEnd = nearTheEnd || index >= 150;
        cameRound = nearTheEnd && index >= 0 && index < 60;
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(cameRound) << "counter pictures seen: " << ::testing::PrintToString(indices);
    const auto after = scanForAnnouncement({}, tolvane::testing::kLoadedMachineWait);
    ASSERT_TRUE(after);
    EXPECT_THAT(failures(*after, first), ::testing::IsEmpty());
    EXPECT_THAT(failures(*after, second), ::testing::ElementsAre("tracks-cut.mkv"));
}

}  // namespace
}  // namespace tolvane::e2e
