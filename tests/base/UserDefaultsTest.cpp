/*
 * Tests UserDefaults, a typed key-value store that keeps its stored values in one file under a
 * folder and layers registered defaults beneath them. Typed reads convert between kinds. A change
 * to a stored value posts didChangeNotification through a NotificationCenter. Edits made to the
 * file from outside are picked up by reloadFromDisk or, when watching is on, by a watcher thread
 * that posts to the main queue. A Fixture bundles a temporary folder, a notification center and a
 * SignallingQueue, so tests can count notifications and wait for the watcher.
 */
#include "base/UserDefaults.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <fstream>
#include <limits>
#include <mutex>

#include "base/AtomicFile.h"
#include "base/Log.h"
#include "base/ManualMainQueue.h"
#include "base/NotificationCenter.h"

namespace tolvane::base {
namespace {

namespace fs = std::filesystem;

// Makes a unique folder under the system temporary directory and deletes it with all its contents
// on destruction. The error_code overload of remove_all does not throw from the destructor.
class TempFolder {
  public:
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "tolvane-defaults-XXXXXX").string();
        // mkdtemp rewrites the XXXXXX in place, which is why the pattern is a writable
        // std::string.
        path_ = mkdtemp(pattern.data());
    }
    ~TempFolder() {
        std::error_code error;
        fs::remove_all(path_, error);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// A main queue that lets a test wait for the watcher thread to post something.
class SignallingQueue final : public MainQueue {
  public:
    // The work is queued first, and only then is the count raised under the mutex and waiters
    // woken. A waiter that sees the new count can therefore run that work.
    void post(Work work) override {
        manual_.post(std::move(work));
        std::lock_guard lock(mutex_);
        ++posts_;
        cv_.notify_all();
    }
    void postAfter(double seconds, Work work) override {
        // Delayed posts are passed on but not counted.
        manual_.postAfter(seconds, std::move(work));
    }
    bool isMainThread() const override { return manual_.isMainThread(); }

    // The time-out only keeps a broken watcher from hanging the suite.
    bool waitForPosts(int count) {
        std::unique_lock lock(mutex_);
        // The predicate also covers posts made before the wait began and spurious wake-ups. The
        // call returns false if 30 seconds pass first.
        return cv_.wait_for(lock, std::chrono::seconds(30), [&] { return posts_ >= count; });
    }
    int posts() {
        std::lock_guard lock(mutex_);
        return posts_;
    }
    // Runs the queued work on the calling thread until none is left.
    std::size_t run() { return manual_.runUntilIdle(); }

  private:
    ManualMainQueue manual_;
    std::mutex mutex_;
    std::condition_variable cv_;
    int posts_ = 0;
};

// Tests declare their UserDefaults after the Fixture, so the store is destroyed first while the
// center and queue it was given still exist.
struct Fixture {
    TempFolder folder;
    NotificationCenter center;
    SignallingQueue queue;
    int changes = 0;
    const void* lastSender = nullptr;

    UserDefaults::Options options(bool watch = false) {
        // The store's folder is a "Tolvane Player" subfolder that does not exist yet; watch turns
        // on the watcher thread.
        return UserDefaults::Options{folder.path() / "Tolvane Player", &center, &queue, watch};
    }
    ScopedObserver countChanges() {
        // Observes the notification from any sender, counting it and recording the sender. Tests
        // hold the returned ScopedObserver in a local for the length of the test.
        return center.observe(std::string(UserDefaults::didChangeNotification), nullptr,
                              [this](const Notification& n) {
                                  ++changes;
                                  lastSender = n.object;
                              });
    }
};

TEST(UserDefaults, TypedReadsOfMissingRegisteredAndStoredValues) {
    Fixture f;
    UserDefaults defaults(f.options());
    // A missing key reads as false, 0, 0.0 or an empty optional, whichever the typed read returns.
    EXPECT_FALSE(defaults.boolForKey("missing"));
    EXPECT_EQ(defaults.integerForKey("missing"), 0);
    EXPECT_EQ(defaults.doubleForKey("missing"), 0.0);
    EXPECT_FALSE(defaults.stringForKey("missing"));
    EXPECT_FALSE(defaults.stringListForKey("missing"));
    EXPECT_FALSE(defaults.dataForKey("missing"));
    EXPECT_FALSE(defaults.objectForKey("missing"));

    defaults.registerDefaults({{"remoteControlEnabled", true},
                               {"localLoop", true},
                               {"FileTransferRetries", std::int64_t{3}}});
    EXPECT_TRUE(defaults.boolForKey("remoteControlEnabled"));
    EXPECT_EQ(defaults.integerForKey("FileTransferRetries"), 3);

    EXPECT_TRUE(defaults.set("remoteControlEnabled", false));  // stored beats registered
    EXPECT_FALSE(defaults.boolForKey("remoteControlEnabled"));
    EXPECT_TRUE(defaults.remove("remoteControlEnabled"));  // the registered value shows again
    EXPECT_TRUE(defaults.boolForKey("remoteControlEnabled"));

    // Registered values are never written.
    defaults.set("localMute", true);
    // Only localMute is stored. The registered keys stay out of storedValues and out of the file,
    // which the reopened instance confirms.
    EXPECT_EQ(defaults.storedValues(), (DefaultsTable{{"localMute", true}}));
    UserDefaults reopened(f.options());
    EXPECT_FALSE(reopened.objectForKey("localLoop"));
    EXPECT_TRUE(reopened.boolForKey("localMute"));
}

TEST(UserDefaults, ConversionsBetweenKinds) {
    Fixture f;
    UserDefaults defaults(f.options());
    defaults.registerDefaults({
        {"int", std::int64_t{12}},
        {"double", 2.7},
        {"negative", -2.7},
        {"nan", std::nan("")},
        {"huge", 1e300},
        {"text12", std::string(" 12 ")},
        {"textYes", std::string("YES")},
        {"textFloat", std::string("0.25")},
        {"textWord", std::string("stage")},
        {"list", std::vector<std::string>{"a"}},
        {"data", DefaultsData{1}},
        {"flag", true},
    });
    // The expected bool, integer, double and string readings of one registered key.
    struct Case {
        const char* key;
        bool b;
        std::int64_t i;
        double d;
        std::optional<std::string> s;
    };
    // Reals truncate toward zero (2.7 to 2, -2.7 to -2), NaN reads as false and 0, and 1e300
    // clamps to the int64 maximum. "YES" is true as a bool but 0 as a number, and "stage" is
    // false. A list or data has no bool, number or string reading, while a flag reads as 1.
    const Case cases[] = {
        {"int", true, 12, 12.0, "12"},
        {"double", true, 2, 2.7, "2.7"},
        {"negative", true, -2, -2.7, "-2.7"},
        {"nan", false, 0, std::nan(""), "nan"},
        {"huge", true, std::numeric_limits<std::int64_t>::max(), 1e300, "1e+300"},
        {"text12", true, 12, 12.0, " 12 "},
        {"textYes", true, 0, 0.0, "YES"},
        {"textFloat", true, 0, 0.25, "0.25"},
        {"textWord", false, 0, 0.0, "stage"},
        {"list", false, 0, 0.0, std::nullopt},
        {"data", false, 0, 0.0, std::nullopt},
        {"flag", true, 1, 1.0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(defaults.boolForKey(c.key), c.b);
        EXPECT_EQ(defaults.integerForKey(c.key), c.i);
        // NaN never compares equal to itself, so it is checked with isnan.
        if (std::isnan(c.d)) {
            EXPECT_TRUE(std::isnan(defaults.doubleForKey(c.key)));
        } else {
            EXPECT_EQ(defaults.doubleForKey(c.key), c.d);
        }
        EXPECT_EQ(defaults.stringForKey(c.key), c.s);
    }
    EXPECT_EQ(defaults.stringListForKey("list"), std::vector<std::string>{"a"});
    // A single string is not taken as a one-element list.
    EXPECT_FALSE(defaults.stringListForKey("textWord"));
    EXPECT_EQ(defaults.dataForKey("data"), DefaultsData{1});
}

TEST(UserDefaults, StoredValuesPersistAtomicallyWithPrivateMode) {
    Fixture f;
    // The values include newlines, '=', brackets and several kinds. The file format must keep them
    // apart for the reopened table to match exactly.
    DefaultsTable values = {
        {"WindowedPlayerMode", true},
        {"FileTransferTimeout", 30.5},
        {"PlaybackTabBarSelectedIndex", std::int64_t{2}},
        {"NetworkExplorerRecents", std::vector<std::string>{"http://a/b=c", "[x]\ny"}},
        {"text", std::string("line one\nline two = [three]")},
        {"blob", DefaultsData{0, 1, 2}},
    };
    {
        UserDefaults defaults(f.options());
        for (const auto& [key, value] : values) {
            EXPECT_TRUE(defaults.set(key, value));
        }
        EXPECT_TRUE(defaults.set("literal", "abc"));  // const char* must stay text
        EXPECT_EQ(defaults.stringForKey("literal"), "abc");
        // Removed so that the reopened table equals values with nothing extra.
        defaults.remove("literal");
    }
    UserDefaults reopened(f.options());
    EXPECT_EQ(reopened.storedValues(), values);

    struct stat info {};
    ASSERT_EQ(stat(reopened.filePath().c_str(), &info), 0);
    // Only the owner may read or write the saved file.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    std::size_t entries = 0;
    // After several saves the folder must hold exactly the one defaults file.
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(f.options().folder)) {
        ++entries;
    }
    EXPECT_EQ(entries, 1u);  // no temporary files left behind
}

TEST(UserDefaults, EveryChangeOfAStoredValuePostsOneNotification) {
    Fixture f;
    UserDefaults defaults(f.options());
    auto token = f.countChanges();
    // The first set of a new key is one change, and the sender is the store itself.
    defaults.set("a", std::int64_t{1});
    EXPECT_EQ(f.changes, 1);
    EXPECT_EQ(f.lastSender, &defaults);
    defaults.set("a", std::int64_t{1});  // unchanged
    defaults.remove("missing");
    EXPECT_EQ(f.changes, 1);
    defaults.set("a", 1.0);  // same number, another kind: a change
    defaults.remove("a");
    // Two more changes: the switch to another kind and the removal.
    EXPECT_EQ(f.changes, 3);
    // Registering defaults changes no stored value and posts nothing.
    defaults.registerDefaults({{"b", true}});
    EXPECT_EQ(f.changes, 3);
}

TEST(UserDefaults, UnsavableFolderStillHoldsValueAndReportsFailure) {
    Fixture f;
    auto blocker = f.folder.path() / "Tolvane Player";
    // A regular file where the folder should be makes creating the folder fail, and so every save
    // fails.
    std::ofstream(blocker) << "a file where the folder should be";
    ScopedLogCapture capture;
    UserDefaults defaults(f.options(true));
    // set reports the failed save, but the value is still held in memory and reads back.
    EXPECT_FALSE(defaults.set("k", std::int64_t{5}));
    EXPECT_EQ(defaults.integerForKey("k"), 5);
    ASSERT_FALSE(capture.traces().empty());
    // The last log trace must begin with this prefix; rfind from position 0 tests for a prefix.
    EXPECT_EQ(capture.traces().back().rfind("Failed to save user defaults: ", 0), 0u);
    EXPECT_FALSE(defaults.set("k", std::int64_t{5}));  // still not on disk: no false success

    fs::remove(blocker);
    EXPECT_TRUE(defaults.set("k", std::int64_t{5}));  // the retry writes it
    UserDefaults reopened(f.options());
    EXPECT_EQ(reopened.integerForKey("k"), 5);
}

TEST(UserDefaults, ReloadPicksUpOutsideEditsAndAnnouncesThemOnTheMainQueue) {
    Fixture f;
    UserDefaults defaults(f.options());
    auto token = f.countChanges();
    defaults.set("kept", std::int64_t{1});
    EXPECT_EQ(f.changes, 1);

    defaults.reloadFromDisk();  // the file matches what is held: nothing to announce
    EXPECT_EQ(f.queue.posts(), 0);

    // ASSERT_FALSE expects no error back from the write. The file is written in the store's own
    // key=value form, with text quoted.
    ASSERT_FALSE(writeFileAtomically(defaults.filePath(), "kept=1\nadded=\"x\"\n"));
    defaults.reloadFromDisk();
    EXPECT_EQ(f.changes, 1);  // not synchronously
    f.queue.run();
    EXPECT_EQ(f.changes, 2);
    EXPECT_EQ(defaults.stringForKey("added"), "x");

    // Deleting the file is an outside edit that empties the stored values. It too is announced
    // only when the queue runs.
    fs::remove(defaults.filePath());
    defaults.reloadFromDisk();
    f.queue.run();
    EXPECT_EQ(f.changes, 3);
    EXPECT_TRUE(defaults.storedValues().empty());
}

TEST(UserDefaults, WatcherSeesOutsideEditsButNotOwnWrites) {
    Fixture f;
    UserDefaults defaults(f.options(true));
    auto token = f.countChanges();
    defaults.set("own", std::int64_t{1});
    defaults.set("own", std::int64_t{2});
    // Edit from outside; the watcher handles the events of the own writes first, so exactly
    // one post means the own writes were recognised as such.
    ASSERT_FALSE(writeFileAtomically(defaults.filePath(), "own=2\noutside=true\n"));
    ASSERT_TRUE(f.queue.waitForPosts(1));
    f.queue.run();
    EXPECT_EQ(f.queue.posts(), 1);
    // Three changes in all: one for each own set, posted at once, and one for the outside edit
    // after the queue ran.
    EXPECT_EQ(f.changes, 3);
    EXPECT_TRUE(defaults.boolForKey("outside"));

    // An editor that rewrites the file in place. The watcher may still be handling the events
    // of the earlier writes and read the file while it is truncated; it settles on the finished
    // file once the editor closes it.
    {
        std::ofstream out(defaults.filePath(), std::ios::trunc);
        out << "own=3\n";
    }
    // Each pass waits for one more post than the last and runs it, stopping once own reads 3. A
    // timed-out wait ends the loop, so the checks below report the failure.
    for (int seen = 2; defaults.integerForKey("own") != 3 && f.queue.waitForPosts(seen); ++seen) {
        f.queue.run();
    }
    EXPECT_EQ(defaults.integerForKey("own"), 3);
    // outside is gone because the rewritten file holds only own.
    EXPECT_FALSE(defaults.objectForKey("outside"));
}

TEST(UserDefaults, FolderFollowsXdgConfigHome) {
    // An absolute first argument is used as the config folder. A null, relative or empty one falls
    // back to .config under the home folder. With neither argument given the result is empty.
    EXPECT_EQ(UserDefaults::folderFor("/cfg", "/home/u"), fs::path("/cfg/Tolvane Player"));
    EXPECT_EQ(UserDefaults::folderFor(nullptr, "/home/u"),
              fs::path("/home/u/.config/Tolvane Player"));
    EXPECT_EQ(UserDefaults::folderFor("relative", "/home/u"),
              fs::path("/home/u/.config/Tolvane Player"));
    EXPECT_EQ(UserDefaults::folderFor("", "/home/u"), fs::path("/home/u/.config/Tolvane Player"));
    EXPECT_TRUE(UserDefaults::folderFor(nullptr, nullptr).empty());
    EXPECT_FALSE(UserDefaults::defaultFolder().empty());
}

}  // namespace
}  // namespace tolvane::base

namespace tolvane::base {
namespace {

TEST(UserDefaults, SetKeepsTheKindOfItsArgument) {
    TempFolder folder;
    // No notification center, no main queue and no watcher are given; only the stored kinds are
    // checked.
    UserDefaults defaults(UserDefaults::Options{folder.path(), nullptr, nullptr, false});
    defaults.set("bool", true);
    // int and long are both stored as int64. A string literal is stored as text, where a const
    // char* would otherwise convert to bool.
    defaults.set("int", 7);
    defaults.set("long", 7L);
    defaults.set("double", 2.5);
    defaults.set("text", "abc");
    EXPECT_EQ(defaults.storedValues(), (DefaultsTable{{"bool", true},
                                                      {"int", std::int64_t{7}},
                                                      {"long", std::int64_t{7}},
                                                      {"double", 2.5},
                                                      {"text", std::string("abc")}}));
}

}  // namespace
}  // namespace tolvane::base
