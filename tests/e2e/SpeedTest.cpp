#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <random>
#include <thread>

#include "ProcessStats.h"
#include "ScreenFixture.h"

// How quickly and how cheaply the player does its work, as figures printed for the record
// and never judged here: the machines that run the tests are shared.

namespace tolvane::e2e {
namespace {

using namespace std::chrono_literals;

constexpr int kSlideChanges = 20;
// A bound for a change that never comes; a busy machine is slow, and its figures say so.
constexpr double kChangeTimeout = 30;  // seconds
constexpr auto kCpuWindow = 20s;

// True when `pixel` lies within `tolerance` of `colour` in every channel.
bool near(std::uint32_t pixel, std::uint32_t colour, int tolerance = 48) {
    for (int shift : {0, 8, 16}) {
        const int a = static_cast<int>((pixel >> shift) & 0xff);
        const int b = static_cast<int>((colour >> shift) & 0xff);
        if (std::abs(a - b) > tolerance) {
            return false;
        }
    }
    return true;
}

using SpeedTest = ScreenFixture;

TEST_F(SpeedTest, RefreshesFromTheDatagramToTheFirstPictureOfACachedStill) {
    if (kSanitizerBuild) {
        GTEST_SKIP() << "a sanitizer build's speed tells nothing of the player's";
    }
    ASSERT_EQ(startPlayingShows(), "");
    constexpr std::uint32_t kRed = 0xd02020;
    constexpr std::uint32_t kBlue = 0x2030d0;
    const std::string red = offerMedium(stillPicture("speed-red", kRed));
    const std::string blue = offerMedium(stillPicture("speed-blue", kBlue));
    const ScreenSampler::Area middle{kSecondMonitor.x + kSecondMonitor.width / 2,
                                     kSecondMonitor.height / 2, 1, 1};
    const auto shows = [&](std::uint32_t colour) {
        const auto pixel = sampler().sample(middle);
        return pixel && near((*pixel)[0], colour);
    };

    // Both slides once, so that both pictures are cached and decoded.
    state::GScreenState show;
    show.compstate = pictureSlides({{"red", red}, {"blue", blue}});
    show.slideNumber = 1;
    sendState(kSecondOutput, show);
    ASSERT_TRUE(waitUntil([&] { return shows(kRed); }, 30s)) << "the first slide never showed";
    state::GScreenState slide;
    slide.slideNumber = 2;
    sendState(kSecondOutput, slide);
    ASSERT_TRUE(waitUntil([&] { return shows(kBlue); }, 30s)) << "the second slide never showed";

    // Each change is sent at a moment unrelated to the display's refreshes, and timed from
    // just before the send to the first sample that no longer shows the old picture.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> pause(300, 340);
    std::vector<double> refreshes;
    const double period = refreshPeriod(kSecondOutput);
    std::uint32_t showing = kBlue;
    for (int change = 0; change < kSlideChanges; ++change) {
        std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
        discardReceived();
        slide.slideNumber = showing == kBlue ? 1 : 2;
        const double sent = monotonicSeconds();
        sendState(kSecondOutput, slide);
        std::optional<double> seen;
        while (!seen && monotonicSeconds() - sent < kChangeTimeout) {
            const auto pixel = sampler().sample(middle);
            const double at = monotonicSeconds();
            if (pixel && !near((*pixel)[0], showing)) {
                seen = at;
            } else {
                std::this_thread::sleep_for(500us);
            }
        }
        EXPECT_TRUE(seen) << "change " << change << " never reached the screen";
        if (seen) {
            refreshes.push_back((*seen - sent) / period);
        }
        showing = showing == kBlue ? kRed : kBlue;
        // The next change starts from the new picture in full, not from a crossfade.
        ASSERT_TRUE(waitUntil([&] { return shows(showing); }, 30s));
    }

    ASSERT_FALSE(refreshes.empty());
    std::sort(refreshes.begin(), refreshes.end());
    std::cout << "speed: datagram to first picture of a cached still, in refreshes of "
              << period * 1000 << " ms over " << refreshes.size() << " changes: median "
              << refreshes[refreshes.size() / 2] << ", best " << refreshes.front() << ", worst "
              << refreshes.back() << "\n";
}

TEST_F(SpeedTest, ProcessorTimeOfPlayingAFullHdClipAgainstDecodingItAlone) {
    if (kSanitizerBuild) {
        GTEST_SKIP() << "a sanitizer build's speed tells nothing of the player's";
    }
    const auto clipFile = fullHdClip();
    ASSERT_EQ(startPlayingShows(), "");
    const std::string clip = offerMedium(clipFile);
    const pid_t pid = player_.pid();

    // Both outputs empty, as a baseline.
    const auto idleFrom = processorSeconds(pid);
    std::this_thread::sleep_for(5s);
    const auto idleTo = processorSeconds(pid);

    ASSERT_TRUE(playClipOnFirstOutput(clip)) << "the clip never showed";
    std::this_thread::sleep_for(2s);

    const auto playFrom = processorSeconds(pid);
    const double wallFrom = monotonicSeconds();
    std::this_thread::sleep_for(kCpuWindow);
    const auto playTo = processorSeconds(pid);
    const double wall = monotonicSeconds() - wallFrom;
    ASSERT_TRUE(idleFrom && idleTo && playFrom && playTo) << "the player ended";

    // The same clip, its whole 20 s, through the ffmpeg program in this run.
    const auto decoding =
        processorSecondsOfRun({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-i",
                               clipFile.string(), "-f", "null", "-"});
    ASSERT_TRUE(decoding) << "ffmpeg could not decode " << clipFile;

    const double playingShare = (*playTo - *playFrom) / wall;
    const double idleShare = (*idleTo - *idleFrom) / 5.0;
    // Processor seconds for 20 s of the clip, both ways.
    const double playingSeconds = playingShare * 20;
    std::cout << "speed: playing 1080p30 on one 1080p60 output: " << playingSeconds
              << " processor seconds per 20 s of clip (" << playingShare * 100
              << " % of one core; idle " << idleShare * 100 << " %)\n"
              << "speed: ffmpeg -i clip -f null -: " << *decoding << " processor seconds; ratio "
              << playingSeconds / *decoding
              << " (above idle: " << (playingShare - idleShare) * 20 / *decoding << ")\n";
}

}  // namespace
}  // namespace tolvane::e2e
