#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <iostream>
#include <thread>

#include "ProcessStats.h"
#include "ScreenFixture.h"
#include "media/player/Fixtures.h"

// How much memory the player takes to play, as figures printed for the record and never judged
// here: the machines that run the tests are shared, and their libraries differ.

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

// The peak resident set in KiB of a program run to its end with `environment`; none when it
// could not be run.
std::optional<long> peakKiBOfRun(std::vector<std::string> arguments,
                                 std::vector<std::string> environment) {
    std::vector<char*> argv, envp;
    for (auto& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    for (auto& variable : environment) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) {
        return std::nullopt;
    }
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return std::nullopt;
    }
    return usage.ru_maxrss;
}

using MemoryTest = ScreenFixture;

TEST_F(MemoryTest, PeakMemoryOfPlayingAFullHdClipWithSoundOnOneOutput) {
    if (kSanitizerBuild) {
        GTEST_SKIP() << "a sanitizer build keeps freed memory by design";
    }
    const auto clipFile = fullHdClipWithSound();
    ASSERT_EQ(startPlayingShows(), "");
    const std::string clip = offerMedium(clipFile);
    const pid_t pid = player_.pid();
    const auto idle = peakResidentKiB(pid);

    state::GScreenState playing;
    playing.compstate = oneSlideShow("clip", clip, true);
    playing.slideNumber = 1;
    playing.playing = true;
    sendState(kFirstOutput, playing);
    const ScreenSampler::Area row{0, kFirstMonitor.height / 2, kFirstMonitor.width, 1};
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto pixels = sampler().sample(row);
            return pixels && std::any_of(pixels->begin(), pixels->end(),
                                         [](std::uint32_t pixel) { return pixel != 0; });
        },
        60s))
        << "the clip never showed";
    std::this_thread::sleep_for(kPlaying);
    const auto peak = peakResidentKiB(pid);
    const auto now = residentKiB(pid);
    ASSERT_TRUE(idle && peak && now) << "the player ended";

    // The same clip in mpv's GL output on the same X server and sound server, in this run.
    const auto mpv = peakKiBOfRun(
        {"mpv", "--no-config", "--really-quiet", "--fs", "--vo=gpu", "--gpu-api=opengl",
         "--gpu-sw=yes", "--ao=pulse", "--length=20", clipFile.string()},
        playerEnvironment());
    std::cout << "memory: playing 1080p30 H.264 with sound on one 1080p60 output: peak RSS "
              << *peak / 1024 << " MiB (" << *now / 1024 << " MiB now, " << *idle / 1024
              << " MiB before playing)\n"
              << "memory: mpv --vo=gpu, the same clip: "
              << (mpv ? std::to_string(*mpv / 1024) + " MiB peak RSS" : "did not run") << "\n";
}

}  // namespace
}  // namespace tolvane::e2e
