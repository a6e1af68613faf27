/*
 * Tests the settings panel, the tab bar's remembered tab and the toggle button against a scratch
 * defaults store that is filled with the program's registered defaults. Each test builds widgets
 * on that store, changes a setting either by clicking or by writing the store directly, and then
 * checks three things: the stored value, the value read back after reopening the store, and the
 * button's checked state and title.
 */
#include <gtest/gtest.h>
#include <QLabel>
#include <QTest>

#include "QtTestSupport.h"
#include "app/panels/MoreViewController.h"
#include "app/panels/PlaybackTabBarController.h"
#include "app/startup/RegisteredDefaults.h"
#include "app/views/ToggleButton.h"

namespace tolvane::app {
namespace {

class SettingsPanel : public ::testing::Test {
  protected:
    // Registering before each test means a key that was never set reads its registered value. For
    // example, autoResumeEnabled reads as on in the second test without being set.
    void SetUp() override {
        testing::testApplication();
        scratch.defaults->registerDefaults(registeredDefaults());
    }
    testing::ScratchDefaults scratch;
    // Kept as a fixture member because the panel is given its address and reads it as the last
    // line of the version label.
    const QString ndiLine = QStringLiteral("NDI Unavailable");
};

TEST_F(SettingsPanel, RemoteControlSwitchStoresItsValueAndRetitles) {
    scratch.defaults->set("remoteControlEnabled", false);
    MoreViewController panel(nullptr, scratch.defaults.get(), &scratch.center, &ndiLine);
    EXPECT_EQ(panel.appNameLabel->text(), "PLAYER");
    EXPECT_TRUE(panel.appVersionLabel->text().endsWith("\ntolvane.example\n\nNDI Unavailable"));
    panel.show();
    EXPECT_FALSE(panel.remoteControlEnabledButton->on());
    EXPECT_FALSE(panel.remoteControlEnabledButton->isChecked());
    EXPECT_EQ(panel.remoteControlEnabledButton->text(), "Remote Control: Disabled");
    EXPECT_EQ(panel.autoResumeEnabledButton->text(), "Auto-Resume: Enabled");
    // The snapshot is taken after the checks above, so it records the panel with remote control
    // shown as disabled.
    testing::saveSnapshot(panel, "settings");

    QTest::mouseClick(panel.remoteControlEnabledButton, Qt::LeftButton);
    EXPECT_TRUE(scratch.defaults->boolForKey("remoteControlEnabled"));
    // reopen() reads the stored settings afresh, so this passes only if the click wrote the value
    // through and did not just change it in memory.
    EXPECT_TRUE(scratch.reopen()->boolForKey("remoteControlEnabled"));
    EXPECT_TRUE(panel.remoteControlEnabledButton->isChecked());
    EXPECT_EQ(panel.remoteControlEnabledButton->text(), "Remote Control: Enabled");

    QTest::mouseClick(panel.autoResumeEnabledButton, Qt::LeftButton);
    EXPECT_FALSE(scratch.defaults->boolForKey("autoResumeEnabled"));
    EXPECT_FALSE(panel.autoResumeEnabledButton->isChecked());
    EXPECT_EQ(panel.autoResumeEnabledButton->text(), "Auto-Resume: Disabled");
}

TEST_F(SettingsPanel, SwitchesFollowDefaultsChangedElsewhereWhileShown) {
    MoreViewController panel(nullptr, scratch.defaults.get(), &scratch.center, &ndiLine);
    panel.show();
    EXPECT_TRUE(panel.autoResumeEnabledButton->on());
    // The store is written directly, not through the button, so the button changes only because
    // the shown panel is observing the store.
    scratch.defaults->set("autoResumeEnabled", false);
    EXPECT_FALSE(panel.autoResumeEnabledButton->on());
    EXPECT_EQ(panel.autoResumeEnabledButton->text(), "Auto-Resume: Disabled");
    // With the key removed, the registered default applies again, and the title goes back to
    // Enabled.
    scratch.defaults->remove("autoResumeEnabled");
    EXPECT_EQ(panel.autoResumeEnabledButton->text(), "Auto-Resume: Enabled");
    // Showing it again registers no second observer.
    panel.hide();
    panel.show();
    // After a hide and a second show, the notification center still holds exactly one observer.
    EXPECT_EQ(scratch.center.observerCount(), 1u);
}

TEST_F(SettingsPanel, TabMemoryLastsAcrossReopeningAndLaunches) {
    // viewDidLoad runs only after all three tabs exist, so a remembered index such as 2 names a
    // real tab when it is read back.
    auto makeTabs = [](base::UserDefaults& defaults) {
        auto tabs = std::make_unique<PlaybackTabBarController>(nullptr, &defaults);
        for (const char* title : {"Screen", "Media", "More"}) {
            tabs->addTab(new QWidget, QString::fromLatin1(title));
        }
        tabs->viewDidLoad();
        return tabs;
    };
    {
        // The inner scope destroys this bar before the next one is built, so the index can only
        // come back through the defaults.
        auto tabs = makeTabs(*scratch.defaults);
        EXPECT_EQ(tabs->currentIndex(), 0);
        tabs->setCurrentIndex(2);
        EXPECT_EQ(scratch.defaults->integerForKey("PlaybackTabBarSelectedIndex"), 2);
    }
    EXPECT_EQ(makeTabs(*scratch.defaults)->currentIndex(), 2);
    auto nextLaunch = scratch.reopen();
    EXPECT_EQ(makeTabs(*nextLaunch)->currentIndex(), 2);

    // A remembered index that names no tab is left alone.
    for (const base::DefaultsValue& stored :
         {base::DefaultsValue(std::int64_t{3}), base::DefaultsValue(std::int64_t{-1}),
          base::DefaultsValue(std::string("Media")), base::DefaultsValue(std::int64_t{1} << 40)}) {
        // The four stored values are: 3, which is past the last tab; -1; a string; and 2^40, which
        // does not fit an int index. Each one leaves the first tab selected.
        scratch.defaults->set("PlaybackTabBarSelectedIndex", stored);
        EXPECT_EQ(makeTabs(*scratch.defaults)->currentIndex(), 0);
    }
}

TEST(ToggleButton, ReadsItsStateOnceAndShowsWhatItIsSet) {
    testing::testApplication();
    ToggleButton button;
    button.setChecked(true);
    EXPECT_TRUE(button.on());
    // The cached value, not the look, is the switch.
    button.setChecked(false);
    // setChecked changes only the look; on() keeps the value it read before, so it stays true.
    EXPECT_TRUE(button.on());
    // setOn changes both the cached value and the checked look.
    button.setOn(false);
    EXPECT_FALSE(button.isChecked());
    EXPECT_FALSE(button.on());
}

}  // namespace
}  // namespace tolvane::app
