/*
 * Tests for the screen options panel and the orientation arithmetic under it. The free functions
 * map image orientations to sums of toggle bits and back, and the fixture drives a
 * `PlaybackScreenOptionsViewController` against a `FakePlayer` and scratch defaults. `FakePlayer`
 * logs each setter call along with the value stored at that moment, so the order of player call
 * and default write can be checked. The fixture's lambdas read `hasPlayer` and `remote` on every
 * call, so a test can change them after the panel exists.
 */
#include <gtest/gtest.h>
#include <QComboBox>
#include <QTest>

#include "../QtTestSupport.h"
#include "app/options/LocalSettings.h"
#include "app/options/OrientationToggles.h"
#include "app/options/PlaybackScreenOptionsViewController.h"
#include "app/options/PlayerScreenOptions.h"
#include "app/startup/RegisteredDefaults.h"
#include "app/views/ToggleButton.h"
#include "base/UserDefaults.h"

namespace tolvane::app {
namespace {

using model::FillMode;
using model::ImageOrientation;

TEST(OrientationToggles, CanonicalOptionsLeadBackToTheirOrientation) {
    // Canonical option sums for raw orientations 1 to 8. The buttons below show that bit 1 is the
    // horizontal mirror, 2 the vertical mirror, 4 rotate left and 8 rotate right, and no entry
    // sets both rotations.
    const std::int64_t expected[] = {0, 1, 3, 2, 6, 4, 10, 8};
    for (std::uint32_t raw = 1; raw <= 8; ++raw) {
        const auto orientation = static_cast<ImageOrientation>(raw);
        EXPECT_EQ(canonicalOrientationOptions(orientation), expected[raw - 1]) << raw;
        // Applying the canonical sum to `up` must give back the same orientation, so each sum
        // round-trips.
        EXPECT_EQ(
            model::applying(ImageOrientation::up, model::OrientationOptions{expected[raw - 1]}),
            orientation)
            << raw;
    }
    // A raw value outside 1 to 8 gets no options at all.
    EXPECT_EQ(canonicalOrientationOptions(static_cast<ImageOrientation>(9)), 0);
}

// A stored sum is kept when it still leads to the live orientation; otherwise the canonical sum is
// shown. For example, stored 5 with live `right` falls back to 4, and stored 3 with live `up`
// falls back to 0.
TEST(OrientationToggles, ShownOptionsKeepAStoredCombinationThatLeadsToTheLiveOrientation) {
    struct Case {
        std::int64_t stored;
        ImageOrientation live;
        std::int64_t shown;
    };
    const Case cases[] = {
        {5, ImageOrientation::rightMirrored, 5},  // mirror + rotate left reaches 7 too
        {5, ImageOrientation::right, 4},         {12, ImageOrientation::down, 12},
        {0, ImageOrientation::left, 8},          {3, ImageOrientation::up, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shownOrientationOptions(c.stored, c.live), c.shown) << c.stored;
    }
}

// Worked toggles: 12 with horizontal mirror gives 9, since the mirror bit is added and rotate left
// is dropped. 4 with rotate right gives 8, since it swaps rotations rather than adding one.
TEST(OrientationToggles, TheTwoRotationsExcludeEachOther) {
    EXPECT_EQ(toggled(12, OrientationToggle::horizontalMirror), 9);
    EXPECT_EQ(toggled(8, OrientationToggle::rotateLeft), 4);
    EXPECT_EQ(toggled(4, OrientationToggle::rotateRight), 8);
    EXPECT_EQ(toggled(3, OrientationToggle::verticalMirror), 1);
    EXPECT_EQ(toggled(4, OrientationToggle::rotateLeft), 0);
    // All 16 sums, including the invalid 12 to 15, with every toggle, must end with at most one
    // rotation bit.
    for (std::int64_t options = 0; options < 16; ++options) {
        for (auto toggle : {OrientationToggle::horizontalMirror, OrientationToggle::verticalMirror,
                            OrientationToggle::rotateLeft, OrientationToggle::rotateRight}) {
            const std::int64_t result = toggled(options, toggle);
            EXPECT_NE(result & 12, 12) << options;
        }
    }
}

// A player whose calls are written down, with the stored defaults seen at each call.
class FakePlayer : public PlayerScreenOptions {
  public:
    explicit FakePlayer(base::UserDefaults& defaults) : defaults_(defaults) {}

    std::optional<bool> layerLoops() const override { return loops; }
    // The call is logged every time, but the value changes only when a live layer exists (the
    // optional holds a value). `resets` counts those changes.
    void setLayerLoops(bool on) override {
        log.push_back("loop " + std::to_string(on) + " stored " + stored(kLocalLoopKey));
        if (loops) {
            loops = on;
            ++resets;
        }
    }
    std::optional<bool> layerProximityBlackout() const override { return proximity; }
    // Like loops, but without a reset count.
    void setLayerProximityBlackout(bool on) override {
        log.push_back("proximity " + std::to_string(on) + " stored " +
                      stored(kLocalProximityBlackoutKey));
        if (proximity) {
            proximity = on;
        }
    }
    bool mute() const override { return muted; }
    void setMute(bool on) override {
        log.push_back("mute " + std::to_string(on) + " stored " + stored(kLocalMuteKey));
        muted = on;
    }
    ImageOrientation orientation() const override { return orient; }
    void setOrientation(ImageOrientation o) override {
        log.push_back("orientation " + std::to_string(static_cast<int>(o)) + " stored " +
                      stored(kLocalOrientationKey));
        orient = o;
    }
    FillMode fillMode() const override { return fill; }
    void setFillMode(FillMode mode) override {
        log.push_back("fill " + std::to_string(static_cast<int>(mode)) + " stored " +
                      stored(kLocalResizingModeKey));
        fill = mode;
    }

    std::optional<bool> loops;
    std::optional<bool> proximity;
    bool muted = false;
    ImageOrientation orient = ImageOrientation::up;
    FillMode fill = FillMode::aspectFit;
    int resets = 0;
    std::vector<std::string> log;

  private:
    // Renders the current stored value for the log: "-" when absent, digits for a bool or an
    // integer, "?" for any other type.
    std::string stored(std::string_view key) const {
        const auto value = defaults_.objectForKey(key);
        if (!value) {
            return "-";
        }
        if (const bool* b = std::get_if<bool>(&*value)) {
            return std::to_string(*b);
        }
        if (const std::int64_t* i = std::get_if<std::int64_t>(&*value)) {
            return std::to_string(*i);
        }
        return "?";
    }
    base::UserDefaults& defaults_;
};

class ScreenOptions : public ::testing::Test {
  protected:
    // Registering the defaults makes unset keys read their registered values, such as the loop
    // default checked later.
    void SetUp() override {
        testing::testApplication();
        scratch.defaults->registerDefaults(registeredDefaults());
    }
    std::unique_ptr<PlaybackScreenOptionsViewController> makePanel() {
        return std::make_unique<PlaybackScreenOptionsViewController>(
            PlaybackScreenOptionsViewController::Options{
                .player = [this]() -> PlayerScreenOptions* {
                    // Read on every call, so clearing `hasPlayer` makes the panel act as if no
                    // player exists.
                    return hasPlayer ? &player : nullptr;
                },
                .isRemoteControlled = [this] { return remote; },
                .defaults = scratch.defaults.get(),
            });
    }
    // The order is loop, mute, the two mirrors, the two rotations, fill pop-up, proximity.
    // Expected vectors in the tests follow this order.
    static std::vector<bool> enabledControls(const PlaybackScreenOptionsViewController& p) {
        std::vector<bool> enabled;
        for (const QWidget* w : std::initializer_list<const QWidget*>{
                 p.loopButton, p.muteButton, p.horizontalMirrorButton, p.verticalMirrorButton,
                 p.rotateRightButton, p.rotateLeftButton, p.scalePopupMenu,
                 p.proximityBlackoutButton}) {
            enabled.push_back(w->isEnabled());
        }
        return enabled;
    }
    // The order is horizontal mirror, vertical mirror, rotate left, rotate right, so bits 1, 2, 4,
    // 8.
    std::vector<bool> orientationButtons(const PlaybackScreenOptionsViewController& p) {
        return {p.horizontalMirrorButton->isChecked(), p.verticalMirrorButton->isChecked(),
                p.rotateLeftButton->isChecked(), p.rotateRightButton->isChecked()};
    }

    testing::ScratchDefaults scratch;
    // Declared after `scratch` so that its defaults exist when the fake takes the reference.
    FakePlayer player{*scratch.defaults};
    bool hasPlayer = true;
    bool remote = false;
};

TEST_F(ScreenOptions, WithoutAPlayerTheControlsShowTheDefaultsDisabled) {
    hasPlayer = false;
    scratch.defaults->set(std::string(kLocalOrientationKey), 12);
    scratch.defaults->set(std::string(kLocalMuteKey), true);
    auto panel = makePanel();
    panel->show();
    EXPECT_EQ(enabledControls(*panel), std::vector<bool>(8, false));
    EXPECT_TRUE(panel->remoteControlledNotice->isHidden());
    EXPECT_TRUE(panel->loopButton->isChecked());  // registered default
    EXPECT_TRUE(panel->muteButton->isChecked());
    // Stored 12 sets both rotation bits, and with no player it is shown unchanged.
    EXPECT_EQ(orientationButtons(*panel), std::vector<bool>({false, false, true, true}));

    // A stored fill mode that names none of the three reads as fit.
    for (std::int64_t stored : {std::int64_t{7}, std::int64_t{-1}, std::int64_t{2}}) {
        scratch.defaults->set(std::string(kLocalResizingModeKey), stored);
        panel->updateControls();
        // Out-of-range 7 and -1 both fall back to index 0, while 2 is taken as is.
        EXPECT_EQ(panel->scalePopupMenu->currentIndex(), stored == 2 ? 2 : 0);
    }
    // Values of the wrong type read as the clean default.
    scratch.defaults->set(std::string(kLocalOrientationKey), "sideways");
    scratch.defaults->set(std::string(kLocalResizingModeKey), std::vector<std::string>{"x"});
    panel->updateControls();
    EXPECT_EQ(orientationButtons(*panel), std::vector<bool>(4, false));
    EXPECT_EQ(panel->scalePopupMenu->currentIndex(), 0);

    // A change made in code only stores the default.
    panel->setLoop(false);
    // `reopen` reads the defaults again, so this checks the value was persisted and not only
    // cached.
    EXPECT_FALSE(scratch.reopen()->boolForKey(kLocalLoopKey));
    EXPECT_FALSE(panel->loopButton->isChecked());
    // With no player there is nothing to call, so the log stays empty.
    EXPECT_TRUE(player.log.empty());
}

// Each value is set so that player and default disagree, showing which source the panel reads.
TEST_F(ScreenOptions, ReadingPrefersTheLivePlayerAndWritingChangesBoth) {
    player.loops = true;
    player.proximity = false;
    player.muted = true;
    player.fill = FillMode::aspectFill;
    scratch.defaults->set(std::string(kLocalLoopKey), false);
    scratch.defaults->set(std::string(kLocalMuteKey), true);
    scratch.defaults->set(std::string(kLocalResizingModeKey), 1);
    auto panel = makePanel();
    panel->resize(360, 300);
    panel->show();
    EXPECT_EQ(enabledControls(*panel), std::vector<bool>(8, true));
    // The stored loop default is false, yet the button is checked because the live player loops.
    EXPECT_TRUE(panel->loopButton->isChecked());
    EXPECT_TRUE(panel->muteButton->isChecked());
    EXPECT_EQ(panel->scalePopupMenu->currentIndex(), 1);
    // Lets pending events run so the snapshot shows the laid-out panel.
    QTest::qWait(0);
    testing::saveSnapshot(*panel, "screen-options");

    QTest::mouseClick(panel->loopButton, Qt::LeftButton);
    QTest::mouseClick(panel->muteButton, Qt::LeftButton);
    panel->toggleProximityBlackout();
    // The proximity default is stored before the player changes, the others after.
    EXPECT_EQ(player.log, std::vector<std::string>(
                              {"loop 0 stored 0", "mute 0 stored 1", "proximity 1 stored 1"}));
    EXPECT_EQ(player.loops, false);
    // One reset, because `loops` held a value when it was set.
    EXPECT_EQ(player.resets, 1);
    EXPECT_FALSE(player.muted);
    EXPECT_EQ(player.proximity, true);
    const auto stored = scratch.reopen();
    EXPECT_FALSE(stored->boolForKey(kLocalLoopKey));
    EXPECT_FALSE(stored->boolForKey(kLocalMuteKey));
    EXPECT_TRUE(stored->boolForKey(kLocalProximityBlackoutKey));
    EXPECT_FALSE(panel->loopButton->isChecked());
    EXPECT_FALSE(panel->muteButton->isChecked());

    QTest::mouseClick(panel->loopButton, Qt::LeftButton);
    EXPECT_EQ(player.loops, true);
    EXPECT_TRUE(scratch.defaults->boolForKey(kLocalLoopKey));

    // The fill mode pop-up.
    panel->scalePopupMenu->setCurrentIndex(2);
    panel->changeFillMode(panel->scalePopupMenu);
    EXPECT_EQ(player.fill, FillMode::stretchFill);
    EXPECT_EQ(scratch.defaults->integerForKey(kLocalResizingModeKey), 2);
    EXPECT_EQ(player.log.back(), "fill 2 stored 1");  // the default follows the player
    // With no pop-up to read, the mode falls back to fit and the pop-up is moved to match.
    panel->changeFillMode(nullptr);
    EXPECT_EQ(player.fill, FillMode::aspectFit);
    EXPECT_EQ(panel->scalePopupMenu->currentIndex(), 0);
}

TEST_F(ScreenOptions, WithoutALiveLayerLoopAndBlackoutComeFromTheDefaults) {
    scratch.defaults->set(std::string(kLocalProximityBlackoutKey), true);
    auto panel = makePanel();
    panel->show();
    EXPECT_TRUE(panel->loopButton->isChecked());
    EXPECT_TRUE(panel->proximityBlackoutButton->isChecked());
    panel->toggleLoop();
    panel->toggleProximityBlackout();
    // The optionals stay empty, because the fake changes them only when engaged. Only the defaults
    // take the toggles.
    EXPECT_EQ(player.loops, std::nullopt);
    EXPECT_EQ(player.proximity, std::nullopt);
    EXPECT_EQ(player.resets, 0);
    EXPECT_FALSE(scratch.defaults->boolForKey(kLocalLoopKey));
    EXPECT_FALSE(scratch.defaults->boolForKey(kLocalProximityBlackoutKey));
    EXPECT_FALSE(panel->loopButton->isChecked());
}

TEST_F(ScreenOptions, OrientationButtonsFollowTheLiveOrientation) {
    scratch.defaults->set(std::string(kLocalOrientationKey), 12);
    player.orient = ImageOrientation::down;
    auto panel = makePanel();
    panel->show();
    // Stored 12 leads to the live `down`, so it is shown as is instead of the canonical sum.
    EXPECT_EQ(orientationButtons(*panel), std::vector<bool>({false, false, true, true}));

    QTest::mouseClick(panel->horizontalMirrorButton, Qt::LeftButton);
    // 12 with horizontal mirror gives 9, as in the toggle test.
    EXPECT_EQ(scratch.defaults->integerForKey(kLocalOrientationKey), 9);
    EXPECT_EQ(player.orient, model::applying(ImageOrientation::up, {9}));
    // The default still reads 12 when the player is called, so the player is changed first.
    EXPECT_EQ(player.log.back(), "orientation 5 stored 12");
    EXPECT_EQ(orientationButtons(*panel), std::vector<bool>({true, false, false, true}));

    QTest::mouseClick(panel->rotateLeftButton, Qt::LeftButton);
    // 9 with rotate left gives 5: rotate left is added and rotate right dropped.
    EXPECT_EQ(scratch.defaults->integerForKey(kLocalOrientationKey), 5);
    EXPECT_EQ(orientationButtons(*panel), std::vector<bool>({true, false, true, false}));

    // Turned by somebody else: the canonical options of what the player shows.
    player.orient = ImageOrientation::right;
    // Stored 5 does not lead to `right`, so the canonical 4 is shown (rotate left only).
    panel->updateControls();
    EXPECT_EQ(orientationButtons(*panel), std::vector<bool>({false, false, true, false}));
    QTest::mouseClick(panel->rotateRightButton, Qt::LeftButton);
    // 4 with rotate right gives 8, which the player shows as `left`.
    EXPECT_EQ(scratch.defaults->integerForKey(kLocalOrientationKey), 8);
    EXPECT_EQ(player.orient, ImageOrientation::left);
}

TEST_F(ScreenOptions, ARemoteControlledPlayerShowsItsValuesButCannotBeChanged) {
    remote = true;
    player.muted = true;
    auto panel = makePanel();
    panel->show();
    EXPECT_EQ(enabledControls(*panel), std::vector<bool>(8, false));
    EXPECT_FALSE(panel->remoteControlledNotice->isHidden());
    // While disabled, the controls still show the player's values.
    EXPECT_TRUE(panel->muteButton->isChecked());
    QTest::mouseClick(panel->muteButton, Qt::LeftButton);
    EXPECT_TRUE(player.log.empty());

    remote = false;
    panel->hide();
    // Showing the panel again reads `remote` afresh and re-enables the controls.
    panel->show();
    EXPECT_TRUE(panel->remoteControlledNotice->isHidden());
    EXPECT_TRUE(panel->muteButton->isEnabled());
}

TEST_F(ScreenOptions, TheProximityBlackoutSectionIsHiddenEveryTimeThePanelIsShown) {
    auto panel = makePanel();
    panel->show();
    EXPECT_TRUE(panel->proximityBlackoutSection->isHidden());
    // Unhidden by hand here to check that the next show hides it again.
    panel->proximityBlackoutSection->setHidden(false);
    panel->hide();
    panel->show();
    EXPECT_TRUE(panel->proximityBlackoutSection->isHidden());
}

}  // namespace
}  // namespace tolvane::app
