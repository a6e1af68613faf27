// Launch clean-up through the program's own cache and player-state stores, on folders of the
// test's own.
#include <gtest/gtest.h>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>

#include "QtTestSupport.h"
#include "app/startup/AppDelegate.h"
#include "media/container/MediaPaths.h"
#include "state/PlaybackPersistance.h"

namespace tolvane::app {
namespace {

namespace fs = std::filesystem;

void touch(const fs::path& file) {
    fs::create_directories(file.parent_path());
    // Writing one byte creates the file, after its parent folders have been made.
    std::ofstream(file) << "x";
}

TEST(StandardShellHooks, LaunchRemovesWhatTheDefaultsAsk) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const fs::path root = home.path().toStdString();
    fs::create_directories(root / "cache");
    // Read once per process, so set before anything asks.
    qputenv("XDG_CACHE_HOME", (root / "cache").c_str());
    qputenv("XDG_CONFIG_HOME", (root / "config").c_str());
    // The bus address points nowhere, so no session bus is found.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tolvane-bus");
    testing::testApplication();
    const fs::path caches = media::applicationCachesFolder();
    // This confirms that the caches folder lies under the test's own cache root before any launch
    // deletes files.
    ASSERT_EQ(caches.parent_path(), root / "cache");
    const fs::path persistent = caches / "Media-PersistentCache" / "clip.mp4";
    const fs::path temporary = caches / "Media-abc1234" / "clip.mp4";
    const fs::path stored = state::PlaybackPersistance::defaultDirectory() / "Mac.playerstate";

    struct Case {
        const char* key;
        bool value;
        bool persistentKept;
        bool statesKept;
    };
    // Each case sets one key. resetOnReopen removes both the persistent cache and the player
    // states; autoResumeEnabled set to false removes only the states; localMute removes neither.
    // The temporary media folder is removed in every case.
    const Case cases[] = {
        {"resetOnReopen", true, false, false},
        {"autoResumeEnabled", false, true, false},
        {"localMute", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        for (const fs::path& file : {persistent, temporary, stored}) {
            // The files are recreated each round because the previous launch deleted some of them.
            touch(file);
        }
        testing::ScratchDefaults scratch;
        scratch.defaults->set(c.key, c.value);
        QTemporaryDir instanceFolder;
        AppDelegate delegate({
            .defaults = scratch.defaults.get(),
            .center = &scratch.center,
            .instanceFolder = instanceFolder.path(),
            .hooks = ShellHooks::standard(),
        });
        delegate.launchSetup();
        EXPECT_EQ(fs::exists(persistent), c.persistentKept);
        EXPECT_FALSE(fs::exists(temporary));
        EXPECT_EQ(fs::exists(stored), c.statesKept);
        // After launchSetup, resetOnReopen reads false in every case, including the case that set
        // it to true.
        EXPECT_FALSE(scratch.defaults->boolForKey("resetOnReopen"));
    }
}

}  // namespace
}  // namespace tolvane::app
