/*
 * Tests the backlight control against a fixture tree of sysfs-like files. The first test checks
 * which backlight device is picked for the internal panel, the second how the current value is
 * read as a share of the maximum, and the third how a write goes to the device file or falls back
 * to the session. Each case builds a fresh FixtureTree, so no device carries over between cases. A
 * FakeSessionBrightness records every session call, which lets the test tell which path a write
 * took.
 */
#include "output/brightness/BacklightBrightness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "output/FixtureTree.h"
#include "output/brightness/FakeSessionBrightness.h"

namespace tolvane::output {
namespace {

// One device to place under the backlight class. Maximum and current are raw file text, so
// unparsable text can be tested too.
struct Device {
    std::string name, type, maximum, current;
};

TEST(BacklightBrightness, ThePanelsDeviceIsTheMostReliableKindThatHasAScale) {
    struct Case {
        const char* what;
        std::vector<Device> devices;
        std::optional<std::string> expected;
    };
    // Expected order: firmware before platform before raw, and ties go to the lower name. An empty
    // type string still counts. A device whose maximum is 0 is skipped. With a maximum of "many",
    // no device is expected.
    const Case cases[] = {
        {"no backlight class", {}, std::nullopt},
        {"one raw device", {{"intel_backlight", "raw", "96000", "48000"}}, "intel_backlight"},
        {"firmware before platform before raw",
         {{"intel_backlight", "raw", "96000", "1"},
          {"thinkpad_screen", "platform", "15", "1"},
          {"acpi_video0", "firmware", "100", "1"}},
         "acpi_video0"},
        {"platform before raw",
         {{"a_raw", "raw", "10", "1"}, {"z_platform", "platform", "10", "1"}},
         "z_platform"},
        {"same kind: by name", {{"b", "raw", "10", "1"}, {"a", "raw", "10", "1"}}, "a"},
        {"a device without a scale does not count",
         {{"acpi_video0", "firmware", "0", "0"}, {"intel_backlight", "raw", "937", "400"}},
         "intel_backlight"},
        {"unreadable scale", {{"acpi_video0", "firmware", "many", "0"}}, std::nullopt},
        {"unknown kind still counts", {{"odd", "", "10", "3"}}, "odd"},
    };
    for (const Case& c : cases) {
        testing::FixtureTree tree;
        // The class directory is made only when there are devices, so the first case has no
        // backlight class directory at all.
        if (!c.devices.empty()) {
            std::filesystem::create_directories(tree.path() / "sys/class/backlight");
        }
        for (const Device& d : c.devices) {
            tree.backlight(d.name, d.type, d.maximum, d.current);
        }
        // The lookup is static and takes only the tree root, so it needs no instance or session.
        EXPECT_EQ(BacklightBrightness::internalPanelDevice(tree.path()), c.expected) << c.what;
    }
}

TEST(BacklightBrightness, ReadsTheShareOfTheScale) {
    struct Case {
        const char* what;
        std::string maximum, current;
        std::optional<double> expected;
    };
    // The expected read is current over maximum, for example 48000 / 96000 = 0.5. A current above
    // the maximum reads as 1.0. A zero maximum, a negative value, or text that is not a whole
    // number (including "50%" and the empty string) gives no value.
    const Case cases[] = {
        {"half", "96000", "48000", 0.5},
        {"dark", "15", "0", 0.0},
        {"full", "15", "15", 1.0},
        {"above the scale reads as full", "15", "30", 1.0},
        {"no scale", "0", "0", std::nullopt},
        {"negative", "100", "-5", std::nullopt},
        {"not a number", "100", "bright", std::nullopt},
        {"trailing garbage", "100", "50%", std::nullopt},
        {"empty", "100", "", std::nullopt},
    };
    for (const Case& c : cases) {
        testing::FixtureTree tree;
        tree.backlight("panel", "raw", c.maximum, c.current);
        FakeSessionBrightness session;
        BacklightBrightness backlight(tree.path(), "panel", session);
        EXPECT_EQ(backlight.read(), c.expected) << c.what;
    }
    // A device name with nothing behind it in an empty tree also reads as no value.
    testing::FixtureTree empty;
    FakeSessionBrightness session;
    EXPECT_EQ(BacklightBrightness(empty.path(), "gone", session).read(), std::nullopt);
}

TEST(BacklightBrightness, WritesDirectlyOrThroughTheSession) {
    struct Case {
        const char* what;
        bool fileWritable;
        bool sessionSucceeds;
        double value;
        bool expected;
        std::string file;                           // the device file afterwards
        std::optional<std::uint32_t> sessionValue;  // what the session was asked for
    };
    // With a maximum of 1000, values become rounded steps: 0.5 gives 500, and 0.12345 gives
    // 123.45, which rounds to 123. The fixture's "1000\n" left in place shows the file was not
    // written. The session is asked for 250 for 0.25 whether it succeeds or not, and NaN reaches
    // neither path.
    const Case cases[] = {
        {"writable: direct", true, true, 0.5, true, "500", std::nullopt},
        {"rounds to the nearest step", true, true, 0.12345, true, "123", std::nullopt},
        {"dark", true, true, 0.0, true, "0", std::nullopt},
        {"not writable: session", false, true, 0.25, true, "1000\n", 250u},
        {"neither", false, false, 0.25, false, "1000\n", 250u},
        {"not a number is never written", true, true, std::nan(""), false, "1000\n", std::nullopt},
    };
    for (const Case& c : cases) {
        testing::FixtureTree tree;
        tree.backlight("intel_backlight", "raw", "1000", "1000");
        FakeSessionBrightness session;
        session.succeeds = c.sessionSucceeds;
        // Picks the real sysfs writer or a writer that always fails, which chooses between the
        // direct path and the session fallback. The lambda converts to FileWriter so both branches
        // share a type.
        auto writer = c.fileWritable
                          ? BacklightBrightness::FileWriter(&BacklightBrightness::writeSysfsFile)
                          : [](const std::filesystem::path&, const std::string&) { return false; };
        BacklightBrightness backlight(tree.path(), "intel_backlight", session, writer);
        EXPECT_EQ(backlight.write(c.value), c.expected) << c.what;
        EXPECT_EQ(tree.read("sys/class/backlight/intel_backlight/brightness"), c.file) << c.what;
        // When the session is expected, it must be asked exactly once, naming the backlight
        // subsystem and this device.
        if (c.sessionValue) {
            ASSERT_EQ(session.calls.size(), 1u) << c.what;
            EXPECT_EQ(session.calls[0].subsystem, "backlight");
            EXPECT_EQ(session.calls[0].device, "intel_backlight");
            EXPECT_EQ(session.calls[0].value, *c.sessionValue) << c.what;
        } else {
            EXPECT_TRUE(session.calls.empty()) << c.what;
        }
    }
}

}  // namespace
}  // namespace tolvane::output
