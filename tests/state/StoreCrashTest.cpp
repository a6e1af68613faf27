#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "StateTestSupport.h"
#include "base/Log.h"
#include "base/ManualMainQueue.h"
#include "base/NotificationCenter.h"
#include "base/UserDefaults.h"
#include "state/PlaybackPersistance.h"
#include "state/StorageScrambler.h"

namespace tolvane::state {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kSeed = 0x0badf00d;

class NullSink final : public base::LogSink {
  public:
    void write(base::LogChannel, std::string_view) override {}
};

model::SlideData_v1 videoSlide(
    model::FallbackRawDefault<model::LayerKind> kind = model::LayerKind::videoFile) {
    model::SlideData_v1 slide;
    slide.kind = kind;
    return slide;
}

// A show large enough that writing it takes a while, every slide named after `round`, so a
// file mixing two rounds is recognisable.
GScreenState bigState(int round) {
    GScreenState s;
    s.composition.emplace();
    s.composition->formatVersion = round;
    s.composition->tracks.emplace();
    model::SlideTrackData track{"t", "Track", {}};
    for (int i = 0; i < 3000; ++i) {
        model::SlideData_v1 slide = videoSlide();
        slide.identifier = "slide-" + std::to_string(i);
        slide.name = "round " + std::to_string(round);
        slide.mediaIdentifier = "clip-" + std::to_string(i) + ".mov";
        track.slides.push_back(std::move(slide));
    }
    s.composition->tracks->push_back(std::move(track));
    s.slideNumber = round;
    return s;
}

// The child: saves a new round again and again, telling the parent after each save.
[[noreturn]] void writeForever(const fs::path& folder, int progressFd) {
    static NullSink sink;
    base::installLogSink(&sink);
    base::ManualMainQueue queue;
    base::NotificationCenter center;
    base::UserDefaults::Options d;
    d.folder = folder / "config";
    d.center = &center;
    d.mainQueue = &queue;
    d.watchForOutsideChanges = false;
    base::UserDefaults defaults(d);
    defaults.registerDefaults({{"autoResumeEnabled", true}});
    PlaybackPersistance::Options o;
    o.directory = folder / "PlaybackState";
    o.mainQueue = &queue;
    o.defaults = &defaults;
    o.center = &center;
    o.scramblerSeed = kSeed;
    PlaybackPersistance store(std::move(o));
    for (int round = 1;; ++round) {
        store.clearState("Mac");
        store.setState(bigState(round), "Mac");
        store.saveBeforeQuit();
        const char done = 1;
        if (::write(progressFd, &done, 1) != 1) {
            ::_exit(1);
        }
    }
}

// A kill at any moment of a save leaves a whole record of some round: never a mix, never a
// part, never nothing once the first save finished.
TEST(PlaybackPersistanceCrash, KilledWriterLeavesAWholeRecord) {
    testing::TempFolder tmp;
    constexpr int kAttempts = 8;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        int progress[2];
        ASSERT_EQ(::pipe(progress), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(progress[0]);
            writeForever(tmp.path(), progress[1]);
        }
        ::close(progress[1]);
        // Let it finish two saves and time the second; then kill it at a different point of
        // the next save cycle in every attempt (the timing only spreads the kill moments; the
        // outcome must be the same wherever the kill lands).
        char byte = 0;
        ASSERT_EQ(::read(progress[0], &byte, 1), 1);
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(::read(progress[0], &byte, 1), 1);
        const auto cycle = std::chrono::steady_clock::now() - start;
        std::this_thread::sleep_for(cycle * (attempt + 0.5) / kAttempts);
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ::close(progress[0]);
        ASSERT_TRUE(WIFSIGNALED(status));

        std::string bytes = testing::readFile(tmp / "PlaybackState/Mac.playerstate");
        storageScrambler({reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()},
                         playerStateScramblerParameters(kSeed));
        auto decoded = testing::fromJson<GScreenState>(bytes);
        ASSERT_TRUE(decoded.ok()) << "attempt " << attempt << ": " << decoded.error().description();
        ASSERT_TRUE(decoded->slideNumber);
        const int round = static_cast<int>(*decoded->slideNumber);
        EXPECT_GE(round, 2);
        EXPECT_EQ(decoded.value(), bigState(round)) << "attempt " << attempt;
    }
}

}  // namespace
}  // namespace tolvane::state
