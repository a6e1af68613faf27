#include <gtest/gtest.h>

#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <thread>

#include "ProcessStats.h"
#include "ScreenFixture.h"
#include "media/player/Fixtures.h"

// How much memory the player takes to play, as figures printed for the record and never judged
// here: the machines that run the tests are shared, and their libraries differ. A measurement,
// not a test: `make bench-memory` runs it, with mpv for its figure beside ours.

namespace tolvane::e2e {
namespace {

using namespace std::chrono_literals;

constexpr auto kPlaying = 20s;

// 20 s of 1920x1080 H.264 at 30 frames a second with stereo AAC sound.
std::filesystem::path fullHdClipWithSound() {
    return media::testing::generate(
        "fullhd30-sound-20s.mp4",
        "-f lavfi -i testsrc2=s=1920x1080:r=30:d=20 -f lavfi -i sine=f=440:d=20:r=48000 "
        "-ac 2 -c:v libx264 -preset veryfast -g 30 -pix_fmt yuv420p -c:a aac -shortest");
}

class MemoryTest : public ScreenFixture {
  protected:
    // One monitor, so the player has the one output mpv's one window is set against.
    MemoryTest() { screenSize_ = "1920x1080x24"; }
    void SetUp() override {
        if (std::getenv("TOLVANE_MEMORY_BENCH") == nullptr) {
            GTEST_SKIP() << "a figure for the record: make bench-memory";
        }
        ScreenFixture::SetUp();
    }
};

TEST_F(MemoryTest, PeakMemoryOfPlayingAFullHdClipWithSoundOnOneOutput) {
    if (kSanitizerBuild) {
        GTEST_SKIP() << "a sanitizer build keeps freed memory by design";
    }
    const auto clipFile = fullHdClipWithSound();
    ASSERT_EQ(startPlayingOneOutput(), "");
    const std::string clip = offerMedium(clipFile);
    const pid_t pid = player_.pid();
    const auto idle = peakResidentKiB(pid);

    ASSERT_TRUE(playClipOnFirstOutput(clip)) << "the clip never showed";
    std::this_thread::sleep_for(kPlaying);
    const auto peak = peakResidentKiB(pid);
    const auto now = residentKiB(pid);
    ASSERT_TRUE(idle && peak && now) << "the player ended";

    // The same clip in mpv's GL output on the same X server and sound server, in this run.
    const auto mpv =
        usageOfRun({"mpv", "--no-config", "--really-quiet", "--fs", "--vo=gpu", "--gpu-api=opengl",
                    "--gpu-sw=yes", "--ao=pulse", "--length=20", clipFile.string()},
                   playerEnvironment());
    std::cout << "memory: playing 1080p30 H.264 with sound on one 1080p60 output: peak RSS "
              << *peak / 1024 << " MiB (" << *now / 1024 << " MiB now, " << *idle / 1024
              << " MiB before playing)\n"
              << "memory: mpv --vo=gpu, the same clip: "
              << (mpv ? std::to_string(mpv->peakKiB / 1024) + " MiB peak RSS" : "did not run")
              << "\n";
    if (mpv && mpv->peakKiB > 0) {
        std::cout << "memory: peak RSS against mpv's: " << std::fixed << std::setprecision(2)
                  << static_cast<double>(*peak) / static_cast<double>(mpv->peakKiB) << "x\n";
    }
}

}  // namespace
}  // namespace tolvane::e2e
