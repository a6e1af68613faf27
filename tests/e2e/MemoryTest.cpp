#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <ostream>
#include <string>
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

// A clip the figure is taken for: what it is, how it is made and how long it lasts. Clips
// shorter than the time played loop, in the player and in mpv alike: large pictures are slow
// to encode, and a few seconds of them decode as much at once as a minute would.
struct MemoryClip {
    const char* name;
    const char* label;
    std::filesystem::path (*make)();
    int seconds;
};

void PrintTo(const MemoryClip& clip, std::ostream* out) {
    *out << clip.label;
}

// 20 s of 1920x1080 H.264 at 30 frames a second with stereo AAC sound.
std::filesystem::path fullHdClipWithSound() {
    return media::testing::generate(
        "fullhd30-sound-20s.mp4",
        "-f lavfi -i testsrc2=s=1920x1080:r=30:d=20 -f lavfi -i sine=f=440:d=20:r=48000 "
        "-ac 2 -c:v libx264 -preset veryfast -g 30 -pix_fmt yuv420p -c:a aac -shortest");
}

// 4 s of 3840x2160 10-bit HEVC at 30 frames a second, without sound.
std::filesystem::path ultraHdTenBitClip() {
    return media::testing::generate(
        "uhd30-hevc10-4s.mp4",
        "-f lavfi -i testsrc2=s=3840x2160:r=30:d=4 -c:v libx265 -preset ultrafast "
        "-x265-params log-level=error -g 30 -pix_fmt yuv420p10le -tag:v hvc1");
}

// 5 s of 1920x1080 ProRes 422 (10-bit 4:2:2) at 60 frames a second, without sound.
std::filesystem::path proResClip() {
    return media::testing::generate(
        "fullhd60-prores-5s.mov",
        "-f lavfi -i testsrc2=s=1920x1080:r=60:d=5 -c:v prores_ks -profile:v 2 "
        "-pix_fmt yuv422p10le");
}

const MemoryClip kClips[] = {
    {"FullHd30H264WithSound", "1080p30 H.264 with sound", fullHdClipWithSound, 20},
    {"UltraHd30Hevc10Bit", "2160p30 10-bit HEVC", ultraHdTenBitClip, 4},
    {"FullHd60ProRes", "1080p60 ProRes 422", proResClip, 5},
};

class MemoryTest : public ScreenFixture, public ::testing::WithParamInterface<MemoryClip> {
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

TEST_P(MemoryTest, PeakMemoryOfPlayingAClipOnOneOutput) {
    if (kSanitizerBuild) {
        GTEST_SKIP() << "a sanitizer build keeps freed memory by design";
    }
    const MemoryClip& clip = GetParam();
    const auto clipFile = clip.make();
    ASSERT_EQ(startPlayingOneOutput(), "");
    const std::string served = offerMedium(clipFile);
    const pid_t pid = player_.pid();
    const auto idle = peakResidentKiB(pid);

    ASSERT_TRUE(playClipOnFirstOutput(served)) << "the clip never showed";
    std::this_thread::sleep_for(kPlaying);
    const auto peak = peakResidentKiB(pid);
    const auto now = residentKiB(pid);
    ASSERT_TRUE(idle && peak && now) << "the player ended";

    // The same clip in mpv's GL output on the same X server and sound server, in this run,
    // looping as long as the player played it.
    const long played = std::chrono::seconds(kPlaying).count();
    const long repeats = std::max(0L, (played + clip.seconds - 1) / clip.seconds - 1);
    const auto mpv =
        usageOfRun({"mpv", "--no-config", "--really-quiet", "--fs", "--vo=gpu", "--gpu-api=opengl",
                    "--gpu-sw=yes", "--ao=pulse",
                    repeats == 0 ? "--loop-file=no" : "--loop-file=" + std::to_string(repeats),
                    clipFile.string()},
                   playerEnvironment());
    std::cout << "memory: playing " << clip.label << " on one 1080p60 output: peak RSS "
              << *peak / 1024 << " MiB (" << *now / 1024 << " MiB now, " << *idle / 1024
              << " MiB before playing)\n"
              << "memory: mpv --vo=gpu, the same clip: "
              << (mpv ? std::to_string(mpv->peakKiB / 1024) + " MiB peak RSS" : "did not run")
              << "\n";
    if (mpv && mpv->peakKiB > 0) {
        std::cout << "memory: " << clip.label << ", peak RSS against mpv's: " << std::fixed
                  << std::setprecision(2)
                  << static_cast<double>(*peak) / static_cast<double>(mpv->peakKiB) << "x\n";
    }
}

INSTANTIATE_TEST_SUITE_P(Clips, MemoryTest, ::testing::ValuesIn(kClips),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tolvane::e2e
