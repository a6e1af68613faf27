// The NDI runtime loaded from a library at start, through the bridge, against the test suite's
// stand-in libraries.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

#include "StandInCounters.h"
#include "base/Log.h"
#include "media/audio/AudioMixer.h"
#include "media/bridges/ndi/KWNDIFinder.h"
#include "media/bridges/ndi/KWNDIReceiver.h"
#include "media/bridges/ndi/KWNDIReceiverKeepAlive.h"
#include "media/bridges/ndi/NDIVersionString.h"
#include "media/bridges/ndi/NdiRuntimeLoader.h"
#include "media/bridges/ndi/NdiVersion.h"

namespace tolvane::media::ndi {
namespace {

// Folder holding one subfolder per library case, set by the build through
// TOLVANE_NDI_STANDIN_ROOT.
const std::string kRoot = TOLVANE_NDI_STANDIN_ROOT;

// Polls every 5 ms for up to 30 seconds and returns false on timeout, so a stuck wait fails the
// test instead of hanging it.
bool waitFor(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TolvaneStandInCounters countersOf(const std::string& library) {
    TolvaneStandInCounters c{};
    // RTLD_NOLOAD gives a handle only to a library already loaded, so reading counters never loads
    // a second copy; if the library is missing, the test fails and all counters read zero.
    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle) {
        ADD_FAILURE() << library << " is not loaded";
        return c;
    }
    auto read =
        reinterpret_cast<TolvaneStandInCountersFn>(::dlsym(handle, "tolvane_standin_counters"));
    // Reads the counters straight from the loaded library, beside the bridge that also uses it,
    // then gives back the reference this dlopen took.
    read(&c);
    ::dlclose(handle);
    return c;
}

// The counter the stand-in draws in the top band of its picture.
std::int64_t counterIn(const image::PixelBuffer& p) {
    // Samples the row halfway down the counter band at the top of the picture.
    const int y = static_cast<int>(p.height * kStandInCounterBandHeight / 2);
    std::int64_t value = 0;
    for (int bit = 0; bit < kStandInCounterBits; ++bit) {
        // The centre of the bit's cell, with the width cut into kStandInCounterBits equal cells.
        const int x = (2 * bit + 1) * p.width / (2 * kStandInCounterBits);
        const std::uint8_t* px = p.data() + static_cast<std::size_t>(y) * p.bytesPerRow + x * 4;
        // Four bytes per pixel; the bit is set when byte 1, green in BGRA, is above 128, and bits
        // are read most significant first.
        value = value << 1 | (px[1] > 128 ? 1 : 0);
    }
    return value;
}

int countLines(const base::ScopedLogCapture& log, const std::string& part) {
    int n = 0;
    // A reason may be logged as an error or as a trace, so both lists are counted.
    for (const auto& lines : {log.errors(), log.traces()})
        n += static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](auto& l) {
            return l.find(part) != std::string::npos;
        }));
    return n;
}

TEST(NdiRuntimeLoader, LooksInTheVersionFoldersThenForTheLibrarysNames) {
    // Each given folder is tried with the file name of its own major version, 6 before 5, and a
    // trailing slash is not doubled. The bare names then follow for the dynamic loader's own
    // search; with no folders, only the bare names remain.
    EXPECT_EQ((NdiRuntimeSearch{"/opt/ndi6", "/opt/ndi5/"}.candidates()),
              (std::vector<std::string>{"/opt/ndi6/libndi.so.6", "/opt/ndi5/libndi.so.5",
                                        "libndi.so.6", "libndi.so.5"}));
    EXPECT_EQ((NdiRuntimeSearch{}.candidates()),
              (std::vector<std::string>{"libndi.so.6", "libndi.so.5"}));
}

TEST(NdiRuntimeLoader, ReadsTheMajorVersionFromTheFirstDottedNumber) {
    EXPECT_EQ(ndiMajorVersion("NDI SDK LINUX 10:34:11 Jan 10 2023 5.5.3.0"), 5);
    EXPECT_EQ(ndiMajorVersion("NDI SDK LINUX 6.0.1"), 6);
    EXPECT_EQ(ndiMajorVersion("NDI SDK 4.6.2"), 4);
    EXPECT_EQ(ndiMajorVersion("NDI SDK"), std::nullopt);
    EXPECT_EQ(ndiMajorVersion(""), std::nullopt);
}

TEST(NdiRuntimeLoader, AStandInThatIsUnfitOrAbsentLeavesNoRuntimeWithOneLineSayingWhy) {
    struct Case {
        std::string folder;
        std::string why;
    };
    // One library lacks a required export, one reports major version 4, and one folder has no
    // library. Each must give no runtime and two log lines, one general and one with the reason.
    const std::vector<Case> cases = {
        {kRoot + "/without-free-audio", "does not export NDIlib_framesync_free_audio"},
        {kRoot + "/version4", "NDI SDK LINUX STAND-IN 4.6.2"},
        {kRoot + "/nothing-here", "no NDI runtime found"},
    };
    for (const Case& c : cases) {
        base::ScopedLogCapture log;
        EXPECT_EQ(loadNdiRuntime(NdiRuntimeSearch{c.folder, std::nullopt}), nullptr) << c.folder;
        EXPECT_EQ(countLines(log, "NDI Unavailable"), 1) << c.folder;
        EXPECT_EQ(countLines(log, c.why), 1) << c.folder;
    }
}

TEST(NdiRuntimeLoader, ReceivesTheStandInsPatternAndToneAndGivesEveryFrameBackBeforeTeardown) {
    const std::string library = kRoot + "/working/libndi.so.6";
    base::ScopedLogCapture log;
    auto runtime = loadNdiRuntime(NdiRuntimeSearch{kRoot + "/working", std::nullopt});
    ASSERT_NE(runtime, nullptr);
    EXPECT_EQ(countLines(log, "NDI runtime loaded: " + library), 1);
    EXPECT_EQ(NDIVersionString(*runtime), "NDI SDK LINUX STAND-IN 6.0.0");
    // The counters live in the library for the whole process, so every check compares with this
    // baseline.
    const auto before = countersOf(library);

    {
        KWNDIFinder finder(*runtime);
        EXPECT_TRUE(finder.updateSources());
        EXPECT_EQ(*finder.sourceNames(),
                  (std::vector<std::string>{kStandInSourceA, kStandInSourceB}));
        // The finder holds one finder object while it exists and releases it when its scope ends.
        EXPECT_EQ(countersOf(library).liveFinders, before.liveFinders + 1);
    }
    EXPECT_EQ(countersOf(library).liveFinders, before.liveFinders);

    audio::AudioMixer mixer;
    std::shared_ptr<const image::PixelBuffer> kept;
    {
        KWNDIReceiver receiver("Tolvane Player: test", *runtime, &mixer);
        // true selects the lowest bandwidth, which the library records as 0; the restart on B with
        // false records 100.
        receiver.start(kStandInSourceA, true);
        const auto started = countersOf(library);
        EXPECT_EQ(started.lastBandwidth, 0) << "lowest";
        EXPECT_EQ(started.lastColorFormat, 0) << "BGRX or BGRA";
        EXPECT_EQ(started.lastAllowVideoFields, 0);

        // The pattern's frames come in order, each with its own time code.
        std::vector<std::int64_t> counters;
        std::int64_t lastTimecode = -1;
        // Repeats of the same frame share a time code and are skipped, so five distinct frames are
        // collected, and kept ends as the last of them.
        ASSERT_TRUE(waitFor([&] {
            std::int64_t tc = 0;
            auto buffer = receiver.captureNewFramePixelBufferWithTimeCode(tc);
            if (buffer && tc != lastTimecode) {
                lastTimecode = tc;
                counters.push_back(counterIn(*buffer));
                kept = buffer;
            }
            return counters.size() >= 5;
        }));
        // The counters never fall and rise overall, so frames arrive in order.
        EXPECT_TRUE(std::is_sorted(counters.begin(), counters.end())) << counters.front();
        EXPECT_LT(counters.front(), counters.back());
        EXPECT_EQ(kept->width, 320);
        EXPECT_EQ(kept->format, image::PixelFormat::bgra8);
        EXPECT_TRUE(kept->isValid());

        // The tone, at the receiver's volume.
        receiver.setVolume(1.0f);
        // 4800 interleaved stereo frames, which the expectation below treats as 0.1 s.
        std::vector<float> out(2 * 4800);
        mixer.render(out.data(), 4800, 0.0);
        const float peak = *std::max_element(out.begin(), out.end());
        EXPECT_NEAR(peak, kStandInToneLevel, 0.01f);
        int crossings = 0;
        // Stepping two samples counts sign changes on the first channel only; a 1 kHz tone over
        // 0.1 s has 100 cycles and so 200 crossings.
        for (std::size_t i = 2; i < out.size(); i += 2)
            crossings += (out[i - 2] < 0) != (out[i] < 0);
        EXPECT_NEAR(crossings, 2 * 100, 4) << "1 kHz over 0.1 s";

        // Restarting on B ends A's reception, but kept still holds A's last frame.
        receiver.start(kStandInSourceB, false);
        EXPECT_EQ(countersOf(library).lastBandwidth, 100) << "highest";
    }
    // The first reception's objects stay while its last frame is held.
    waitForReceiverTeardowns();
    auto held = countersOf(library);
    // A's receiver and synchroniser are still alive because of kept.
    EXPECT_EQ(held.liveFrameSyncs, before.liveFrameSyncs + 1);
    EXPECT_EQ(held.liveReceivers, before.liveReceivers + 1);
    EXPECT_EQ(counterIn(*kept) > 0, true) << "pixels still readable";
    // Released on another thread; only then may A's objects be destroyed.
    std::thread([&] { kept.reset(); }).join();
    waitForReceiverTeardowns();
    const auto after = countersOf(library);
    EXPECT_EQ(after.liveFrameSyncs, before.liveFrameSyncs);
    EXPECT_EQ(after.liveReceivers, before.liveReceivers);
    // Differences from the baseline, so counts from earlier tests cancel.
    EXPECT_EQ(after.videoCaptures - before.videoCaptures, after.videoFrees - before.videoFrees)
        << "every captured frame given back once";
    EXPECT_EQ(after.audioCaptures - before.audioCaptures, after.audioFrees - before.audioFrees);
    EXPECT_EQ(after.destroyedWhileFramesOut, before.destroyedWhileFramesOut);
    EXPECT_EQ(after.unknownFrees, before.unknownFrees);
    // One stop line for A after kept was released, and one for B at the end of the receiver's
    // scope.
    EXPECT_EQ(countLines(log, "NDIReceiver stopped"), 2);
}

}  // namespace
}  // namespace tolvane::media::ndi
