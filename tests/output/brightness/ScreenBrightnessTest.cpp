/*
 * Tests ScreenBrightness, which owns a BrightnessControl and may be windowed. The fakes keep the
 * display's state reachable after the ScreenBrightness and its control are destroyed, so what the
 * destructor writes can be checked. Covered: the standard is read once before the first change, a
 * changed display gets its standard back at teardown, a missing or unreadable device reads as -1,
 * windowed mode never writes, and requests outside 0 to 1 are dropped with one logged error.
 */
#include "output/brightness/ScreenBrightness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/Log.h"
#include "output/brightness/FakeBrightnessControl.h"

namespace tolvane::output {
namespace {

// The display stays reachable after the ScreenBrightness that owns its control is gone.
struct Display {
    // Points into the control that brightness owns, so it is valid only while brightness lives.
    FakeBrightnessControl* control = nullptr;
    std::unique_ptr<ScreenBrightness> brightness;

    explicit Display(std::optional<double> value, bool windowed = false) {
        auto owned = std::make_unique<FakeBrightnessControl>(value);
        control = owned.get();
        brightness = std::make_unique<ScreenBrightness>(std::move(owned), windowed);
    }
};

// Dimming first and asking for the standard afterwards must not take the dimmed screen for
// the standard.
TEST(ScreenBrightness, TheStandardIsReadBeforeTheFirstChange) {
    Display display(0.8);
    display.brightness->setDisplayBrightness(0);
    EXPECT_EQ(display.brightness->displayBrightness(), 0);
    // 0.8 is returned although the display is now at 0, so the standard was read before the write.
    EXPECT_EQ(display.brightness->standardBrightness(), 0.8);

    // Read once: a later change of the display does not move it.
    display.control->value = 0.3;
    EXPECT_EQ(display.brightness->standardBrightness(), 0.8);
}

// A display whose record outlives the control that the ScreenBrightness owns.
struct DisplayRecord {
    // The value read back. nullopt makes the control unreadable.
    std::optional<double> value;
    std::vector<double> writes;
};

class RecordingControl final : public BrightnessControl {
  public:
    explicit RecordingControl(DisplayRecord& record) : record_(record) {}
    std::optional<double> read() override { return record_.value; }
    // Updates the value as well as noting the write, so a later read sees the last value written.
    bool write(double v) override {
        record_.writes.push_back(v);
        record_.value = v;
        return true;
    }

  private:
    DisplayRecord& record_;
};

TEST(ScreenBrightness, AChangedDisplayGetsItsStandardBackAtTeardown) {
    struct Case {
        const char* what;
        std::optional<double> initial;
        std::vector<double> sets;
        bool windowed;
        std::vector<double> expectedWrites;  // including the one at teardown
    };
    // Teardown adds the standard only when the display was left away from it. "Changed back by
    // hand" ends at 0.7, so nothing is added. Windowed mode writes nothing at all. With no
    // readable standard, only the set itself is written.
    const Case cases[] = {
        {"dimmed, then torn down", 0.7, {0}, false, {0, 0.7}},
        {"set twice", 0.7, {0.2, 0.4}, false, {0.2, 0.4, 0.7}},
        {"never changed", 0.7, {}, false, {}},
        {"changed back by hand", 0.7, {0, 0.7}, false, {0, 0.7}},
        {"windowed: never written", 0.7, {0, 1}, true, {}},
        {"unreadable standard: nothing to put back", std::nullopt, {0.5}, false, {0.5}},
    };
    for (const Case& c : cases) {
        DisplayRecord display{c.initial, {}};
        {
            // Scoped so the destructor runs before the writes are compared.
            ScreenBrightness brightness(std::make_unique<RecordingControl>(display), c.windowed);
            for (double v : c.sets) {
                brightness.setDisplayBrightness(v);
            }
        }
        EXPECT_EQ(display.writes, c.expectedWrites) << c.what;
    }
}

TEST(ScreenBrightness, WithoutADeviceReadsGiveMinusOneAndWritesNothing) {
    // A null control makes the screen unavailable, and every read gives -1.
    ScreenBrightness none(nullptr);
    EXPECT_FALSE(none.isAvailable());
    EXPECT_EQ(none.displayBrightness(), -1);
    EXPECT_EQ(none.standardBrightness(), -1);
    none.setDisplayBrightness(0.5);
    EXPECT_EQ(none.displayBrightness(), -1);

    Display unreadable(std::nullopt);
    EXPECT_EQ(unreadable.brightness->displayBrightness(), -1);
}

TEST(ScreenBrightness, WindowedModeReadsButNeverWrites) {
    Display display(0.6, true);
    EXPECT_EQ(display.brightness->displayBrightness(), 0.6);
    display.brightness->setDisplayBrightness(0);
    EXPECT_TRUE(display.control->writes.empty());
    // Leaving windowed mode lets the next set reach the device.
    display.brightness->setWindowed(false);
    display.brightness->setDisplayBrightness(0);
    EXPECT_EQ(display.control->writes, std::vector<double>{0});
}

TEST(ScreenBrightness, ValuesThatAreNoBrightnessAreDropped) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double requested;
        std::optional<double> accepted;
    };
    // Accepted only when finite and within 0 to 1; even 1.0000001 falls outside. Each rejected
    // value logs exactly one error.
    const Case cases[] = {
        {0.5, 0.5},
        {0, 0},
        {1, 1},
        {nan, std::nullopt},
        {-1, std::nullopt},
        {1e9, std::nullopt},
        {inf, std::nullopt},
        {-inf, std::nullopt},
        {1.0000001, std::nullopt},
    };
    for (const Case& c : cases) {
        base::ScopedLogCapture log;
        EXPECT_EQ(ScreenBrightness::acceptedRequest(c.requested), c.accepted) << c.requested;
        EXPECT_EQ(log.errors().size(), c.accepted ? 0u : 1u) << c.requested;

        Display display(0.4);
        display.brightness->setDisplayBrightness(c.requested);
        EXPECT_EQ(display.control->writes.size(), c.accepted ? 1u : 0u) << c.requested;
        // A rejected request leaves the display at its initial 0.4.
        EXPECT_EQ(display.brightness->displayBrightness(), c.accepted.value_or(0.4)) << c.requested;
    }
    base::ScopedLogCapture log;
    ScreenBrightness::acceptedRequest(nan);
    ASSERT_EQ(log.errors().size(), 1u);
    // NaN is printed as "nan" in the log line.
    EXPECT_EQ(log.errors()[0], "*** ERROR .playback: Ignored screen brightness nan");
}

}  // namespace
}  // namespace tolvane::output
