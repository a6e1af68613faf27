#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <thread>
#include <utility>
#include <vector>

#include "ProcessStats.h"
#include "ScreenFixture.h"
#include "media/player/Fixtures.h"

// A clip looping for a long time must not make the player grow: every loop opens the clip
// anew, and whatever a loop's start keeps adds up over an evening. TOLVANE_LOOP_SECONDS sets the
// length (40 s, 20 loops, by default; `make soak-loop` runs half an hour).

namespace tolvane::e2e {
namespace {

using namespace std::chrono_literals;

constexpr auto kClipLength = 2s;
// Memory is counted from the end of the first loop on: by then the clip's decoders, queues,
// textures and the allocator's pools have reached their size.
constexpr auto kFirstLoop = kClipLength + 1s;
constexpr auto kSampling = 250ms;
// The resident memory of a stretch is its median over a few loops: at each loop's start the
// next loop's decoder opens while the last one's pictures are still let go, for a moment.
constexpr auto kStretch = 3 * kClipLength;
// The long form's bound, and the short run's: a few loops leave the allocator's pools still
// settling, by a few MiB that a half-hour run takes back.
constexpr long kAllowedGrowthKiB = 5 * 1024;
constexpr long kAllowedShortRunGrowthKiB = 8 * 1024;
constexpr auto kLongLoop = 10min;

std::chrono::seconds loopLength() {
    const char* text = std::getenv("TOLVANE_LOOP_SECONDS");
    const long seconds = text ? std::strtol(text, nullptr, 10) : 0;
    return std::chrono::seconds(seconds > 0 ? seconds : 40);
}

// 2 s of 1920x1080 H.264 at 30 frames a second with stereo AAC sound.
std::filesystem::path shortFullHdClipWithSound() {
    return media::testing::generate(
        "fullhd30-sound-2s.mp4",
        "-f lavfi -i testsrc2=s=1920x1080:r=30:d=2 -f lavfi -i sine=f=440:d=2:r=48000 "
        "-ac 2 -c:v libx264 -preset veryfast -g 30 -pix_fmt yuv420p -c:a aac -shortest");
}

class LoopMemoryTest : public ScreenFixture {
  protected:
    LoopMemoryTest() { screenSize_ = "1920x1080x24"; }
};

TEST_F(LoopMemoryTest, AClipLoopingHoldsItsMemoryAfterTheFirstLoop) {
    if (kSanitizerBuild) {
        GTEST_SKIP() << "a sanitizer build keeps freed memory by design";
    }
    const auto length = loopLength();
    const auto clipFile = shortFullHdClipWithSound();
    ASSERT_EQ(startPlayingOneOutput(), "");
    const std::string clip = offerMedium(clipFile);
    const pid_t pid = player_.pid();
    ASSERT_TRUE(playClipOnFirstOutput(clip)) << "the clip never showed";
    std::this_thread::sleep_for(kFirstLoop);
    // The resident memory sampled over `stretch` from now: its median and its highest.
    const auto sampleFor = [pid](std::chrono::steady_clock::duration stretch) {
        std::vector<long> samples;
        const auto end = std::chrono::steady_clock::now() + stretch;
        while (std::chrono::steady_clock::now() < end) {
            if (const auto now = residentKiB(pid)) {
                samples.push_back(*now);
            }
            std::this_thread::sleep_for(kSampling);
        }
        std::sort(samples.begin(), samples.end());
        return samples.empty() ? std::pair<long, long>{0, 0}
                               : std::pair{samples[samples.size() / 2], samples.back()};
    };
    const auto [first, firstHighest] = sampleFor(kStretch);
    ASSERT_GT(first, 0) << "the player ended";
    std::this_thread::sleep_for(std::max(length - 2 * kStretch, std::chrono::seconds(0)));
    const auto [last, lastHighest] = sampleFor(kStretch);
    ASSERT_GT(last, 0) << "the player ended";
    ASSERT_TRUE(residentKiB(pid)) << "the player ended";

    const long loops = length / kClipLength;
    std::cout << "memory: a 1080p30 clip with sound looping every " << kClipLength.count()
              << " s for " << length.count() << " s (" << loops << " loops): resident "
              << first / 1024 << " MiB after the first loop (at most " << firstHighest / 1024
              << " MiB), " << last / 1024 << " MiB at the end (at most " << lastHighest / 1024
              << " MiB); growth " << (last - first) << " KiB\n";
    const long allowed = length >= kLongLoop ? kAllowedGrowthKiB : kAllowedShortRunGrowthKiB;
    EXPECT_LE(last - first, allowed);
}

}  // namespace
}  // namespace tolvane::e2e
