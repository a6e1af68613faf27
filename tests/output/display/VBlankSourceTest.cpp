#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "base/Clock.h"
#include "output/XvfbServer.h"
#include "output/display/PresentVBlankSource.h"
#include "output/display/RefreshMeasurement.h"
#include "output/display/TimerVBlankSource.h"

namespace tolvane::output {
namespace {

// Collects what a source delivers on its thread.
class VBlankLog {
  public:
    VBlankSource::Handler handler() {
        return [this](const VBlank& vblank) {
            std::lock_guard lock(mutex_);
            vblanks_.push_back(vblank);
            changed_.notify_all();
        };
    }
    // Waits (at most `limit`) until `count` v-blanks arrived; what arrived by then.
    std::vector<VBlank> waitFor(std::size_t count, std::chrono::seconds limit) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, limit, [&] { return vblanks_.size() >= count; });
        return vblanks_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<VBlank> vblanks_;
};

// Refreshes counted by the counters, so a busy machine that delivers late or skips events
// still measures the display's rate.
void expectDisplayAt60Hz(const std::vector<VBlank>& vblanks) {
    ASSERT_GE(vblanks.size(), 10u);
    for (std::size_t i = 1; i < vblanks.size(); ++i) {
        EXPECT_GT(vblanks[i].counter, vblanks[i - 1].counter);
        EXPECT_GT(vblanks[i].hostTime, vblanks[i - 1].hostTime);
    }
    RefreshMeasurement measurement;
    for (const VBlank& vblank : vblanks) {
        measurement.add(vblank);
    }
    EXPECT_NEAR(1 / measurement.period(), 60, 3);
    // Times are host-clock seconds: the last one has just passed.
    const double now = base::MonotonicClock::shared().now();
    EXPECT_LE(vblanks.back().hostTime, now + 0.05);
    EXPECT_GT(vblanks.back().hostTime, now - 5);
}

TEST(TimerVBlankSource, PacesAtTheNominalRateInHostTime) {
    TimerVBlankSource source(60);
    VBlankLog log;
    ASSERT_TRUE(source.start(log.handler()));
    const auto vblanks = log.waitFor(30, std::chrono::seconds(10));
    source.stop();
    expectDisplayAt60Hz(vblanks);
    EXPECT_EQ(source.kind(), "timer");
}

TEST(TimerVBlankSource, ChangesPaceWhenTheScreenDoes) {
    TimerVBlankSource source(60);
    VBlankLog log;
    ASSERT_TRUE(source.start(log.handler()));
    log.waitFor(2, std::chrono::seconds(10));
    source.setNominalRate(20);
    const std::size_t before = log.waitFor(0, std::chrono::seconds(0)).size();
    const auto vblanks = log.waitFor(before + 12, std::chrono::seconds(10));
    source.stop();
    ASSERT_GE(vblanks.size(), before + 12);
    RefreshMeasurement measurement;
    for (std::size_t i = before + 2; i < vblanks.size(); ++i) {
        measurement.add(vblanks[i]);
    }
    EXPECT_NEAR(1 / measurement.period(), 20, 1);
}

// A mapped window of its own on the server, as a player window would be.
class XWindow {
  public:
    explicit XWindow(const std::string& display)
        : connection_(xcb_connect(display.c_str(), nullptr)) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        id_ = xcb_generate_id(connection_);
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, id_, screen->root, 0, 0, 640, 360, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_map_window(connection_, id_);
        xcb_aux_sync();
    }
    ~XWindow() { xcb_disconnect(connection_); }
    std::uint32_t id() const { return id_; }
    void destroy() {
        xcb_destroy_window(connection_, id_);
        xcb_aux_sync();
    }

  private:
    void xcb_aux_sync() {
        std::free(
            xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }
    xcb_connection_t* connection_;
    std::uint32_t id_ = 0;
};

TEST(PresentVBlankSource, DeliversTheServersRefreshesWithCountersAndHostTimes) {
    testing::XvfbServer server("1280x720x24");
    ASSERT_FALSE(server.displayName().empty()) << server.error();
    XWindow window(server.displayName());

    std::string whyNot;
    auto source = PresentVBlankSource::open(server.displayName(), window.id(), &whyNot);
    ASSERT_TRUE(source) << whyNot;
    VBlankLog log;
    ASSERT_TRUE(source->start(log.handler()));
    const auto vblanks = log.waitFor(40, std::chrono::seconds(10));
    expectDisplayAt60Hz(vblanks);
    std::size_t stepsOfOne = 0;
    for (std::size_t i = 1; i < vblanks.size(); ++i) {
        stepsOfOne += vblanks[i].counter == vblanks[i - 1].counter + 1;
    }
    EXPECT_GE(stepsOfOne, vblanks.size() / 2) << "one event per refresh";

    // The window goes away under a running source: it stops with a log line, no crash.
    window.destroy();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    source->stop();
}

// Counters strictly growing, and no more events than refreshes: one chain of requests.
void expectEachRefreshOnce(const std::vector<VBlank>& vblanks, const char* source) {
    ASSERT_GE(vblanks.size(), 10u) << source;
    for (std::size_t i = 1; i < vblanks.size(); ++i) {
        EXPECT_GT(vblanks[i].counter, vblanks[i - 1].counter) << source << " event " << i;
    }
    EXPECT_LE(vblanks.size(), vblanks.back().counter - vblanks.front().counter + 1) << source;
}

TEST(PresentVBlankSource, CountsEachRefreshOnceBesideOtherRequestsOnTheWindow) {
    testing::XvfbServer server("1280x720x24");
    ASSERT_FALSE(server.displayName().empty()) << server.error();
    XWindow window(server.displayName());
    std::string whyNot;

    // A source stopped with its request still out: the request completes after it is gone,
    // and the server tells whoever listens on the window then.
    auto stopped = PresentVBlankSource::open(server.displayName(), window.id(), &whyNot);
    ASSERT_TRUE(stopped) << whyNot;
    VBlankLog before;
    ASSERT_TRUE(stopped->start(before.handler()));
    before.waitFor(3, std::chrono::seconds(10));
    stopped->stop();
    stopped.reset();

    // The window's next source, beside another client asking for v-blanks on the same window
    // as a GL driver does.
    auto source = PresentVBlankSource::open(server.displayName(), window.id(), &whyNot);
    auto other = PresentVBlankSource::open(server.displayName(), window.id(), &whyNot);
    ASSERT_TRUE(source && other) << whyNot;
    VBlankLog log, otherLog;
    ASSERT_TRUE(source->start(log.handler()));
    ASSERT_TRUE(other->start(otherLog.handler()));
    const auto vblanks = log.waitFor(40, std::chrono::seconds(10));
    const auto otherVBlanks = otherLog.waitFor(40, std::chrono::seconds(10));
    source->stop();
    other->stop();
    expectEachRefreshOnce(vblanks, "the window's source");
    expectEachRefreshOnce(otherVBlanks, "the other client");
}

TEST(PresentVBlankSource, TellsNothingWhilePausedAndTheNextRefreshesOnceUnpaused) {
    testing::XvfbServer server("1280x720x24");
    ASSERT_FALSE(server.displayName().empty()) << server.error();
    XWindow window(server.displayName());
    std::string whyNot;
    auto source = PresentVBlankSource::open(server.displayName(), window.id(), &whyNot);
    // Another client's v-blanks on the same window count the refreshes the pause lasts.
    auto clock = PresentVBlankSource::open(server.displayName(), window.id(), &whyNot);
    ASSERT_TRUE(source && clock) << whyNot;
    VBlankLog log, clockLog;
    ASSERT_TRUE(source->start(log.handler()));
    ASSERT_TRUE(clock->start(clockLog.handler()));
    log.waitFor(5, std::chrono::seconds(10));

    source->setPaused(true);
    // One v-blank may be on its way to the handler as the pause begins.
    const std::size_t told = log.waitFor(0, std::chrono::seconds(0)).size() + 1;
    const std::size_t ticks = clockLog.waitFor(0, std::chrono::seconds(0)).size();
    // Past the requests the source had out when it paused.
    const auto during = clockLog.waitFor(ticks + 30, std::chrono::seconds(10));
    ASSERT_GE(during.size(), ticks + 30);
    EXPECT_LE(log.waitFor(0, std::chrono::seconds(0)).size(), told) << "told while paused";

    source->setPaused(false);
    const std::uint64_t pausedUntil = clockLog.waitFor(0, std::chrono::seconds(0)).back().counter;
    const auto after = log.waitFor(told + 30, std::chrono::seconds(10));
    source->stop();
    clock->stop();
    ASSERT_GE(after.size(), told + 30) << "the source did not go on after the pause";
    const std::vector<VBlank> resumed(after.end() - 30, after.end());
    EXPECT_GE(resumed.front().counter, pausedUntil) << "an old v-blank told after the pause";
    expectEachRefreshOnce(resumed, "the unpaused source");
}

// Xvfb cannot run without Present; a server without it is covered by the display link's
// fallback through a fake source.
TEST(PresentVBlankSource, IsNotOfferedWithoutAWindowOrAServer) {
    testing::XvfbServer server("1280x720x24");
    ASSERT_FALSE(server.displayName().empty()) << server.error();
    std::string whyNot;
    EXPECT_FALSE(PresentVBlankSource::open(server.displayName(), 0, &whyNot));
    EXPECT_EQ(whyNot, "the window has no X window");
    EXPECT_FALSE(PresentVBlankSource::open(":65000", 42, &whyNot));
    EXPECT_EQ(whyNot, "the X server cannot be reached");
}

}  // namespace
}  // namespace tolvane::output
