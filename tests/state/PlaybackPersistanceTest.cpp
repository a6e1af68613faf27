#include "state/PlaybackPersistance.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "../base/FileTestSupport.h"
#include "StateTestSupport.h"
#include "base/AtomicFile.h"
#include "base/Log.h"
#include "base/ManualMainQueue.h"
#include "base/NotificationCenter.h"
#include "base/UserDefaults.h"
#include "base/coding/Json.h"
#include "state/StorageScrambler.h"

namespace tolvane::state {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

constexpr std::uint32_t kSeed = 0x5eed1234;

GScreenState stateWith(std::function<void(GScreenState&)> fill) {
    GScreenState s;
    fill(s);
    return s;
}

// Drives a store on a fake clock. Every step moves the clock and then waits until the save
// queue has finished what the step handed to it, so the timing is exact and repeatable.
class PlaybackPersistanceTest : public ::testing::Test {
  protected:
    PlaybackPersistanceTest() {
        base::UserDefaults::Options o;
        o.folder = tmp / "config";
        o.center = &center;
        o.mainQueue = &queue;
        o.watchForOutsideChanges = false;
        defaults = std::make_unique<base::UserDefaults>(o);
        defaults->registerDefaults({{"autoResumeEnabled", true}});
        store = makeStore();
    }

    std::unique_ptr<PlaybackPersistance> makeStore() {
        PlaybackPersistance::Options o;
        o.directory = directory();
        o.mainQueue = &queue;
        o.defaults = defaults.get();
        o.center = &center;
        o.scramblerSeed = kSeed;
        o.writeFile = [this](const fs::path& path, std::string_view bytes) {
            {
                std::lock_guard lock(mutex);
                ++writes[path.filename().string()];
                auto fault = failNext.find(path.filename().string());
                if (fault != failNext.end() && fault->second > 0) {
                    --fault->second;
                    return std::optional<std::string>("disk full");
                }
            }
            return base::writeFileAtomically(path, bytes, 0600);
        };
        return std::make_unique<PlaybackPersistance>(std::move(o));
    }

    fs::path directory() const { return tmp / "cache" / "PlaybackState"; }

    // A nanosecond more than asked, so that sums of decimal steps never fall just short of a
    // due time.
    void step(double seconds) {
        queue.advanceTo(queue.clock().now() + seconds + 1e-9);
        store->waitForSaveQueue();
    }

    int writesOf(const std::string& file) {
        std::lock_guard lock(mutex);
        return writes[file];
    }

    // The record in a key's file, decoded the way the store reads it.
    std::optional<GScreenState> onDisk(const std::string& key) {
        const auto file = directory() / (key + ".playerstate");
        if (!fs::exists(file)) {
            return std::nullopt;
        }
        std::string bytes = testing::readFile(file);
        storageScrambler({reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()},
                         playerStateScramblerParameters(kSeed));
        auto decoded = testing::fromJson<GScreenState>(bytes);
        EXPECT_TRUE(decoded.ok());
        return decoded.ok() ? std::optional(decoded.value()) : std::nullopt;
    }

    TempFolder tmp;
    base::ManualMainQueue queue;
    base::NotificationCenter center;
    base::ScopedLogCapture log;
    std::unique_ptr<base::UserDefaults> defaults;
    std::mutex mutex;
    std::map<std::string, int> writes;
    std::map<std::string, int> failNext;
    std::unique_ptr<PlaybackPersistance> store;
};

TEST_F(PlaybackPersistanceTest, BurstIsWrittenOnceTenMillisecondsLater) {
    store->setState(stateWith([](auto& s) {
                        s.slideNumber = 1;
                        s.seek = 3;
                    }),
                    "Mac");
    store->setState(stateWith([](auto& s) { s.mute = true; }), "Mac");
    store->setState(stateWith([](auto& s) { s.trackID = "t"; }), "Mac#2");
    step(0.009);
    EXPECT_EQ(writesOf("Mac.playerstate"), 0);
    step(0.001);
    EXPECT_EQ(writesOf("Mac.playerstate"), 1);
    EXPECT_EQ(writesOf("Mac#2.playerstate"), 1);
    EXPECT_EQ(onDisk("Mac"), stateWith([](auto& s) {
                  s.slideNumber = 1;
                  s.seek = 3;
                  s.mute = true;
              }));
    EXPECT_EQ(onDisk("Mac#2"), stateWith([](auto& s) { s.trackID = "t"; }));

    // The file is the scrambled JSON text and nothing else.
    const auto file = directory() / "Mac.playerstate";
    const auto json = testing::toJson(*onDisk("Mac"));
    EXPECT_EQ(fs::file_size(file), json.size());

    const auto traces = log.traces();
    EXPECT_EQ(std::count(traces.begin(), traces.end(), "persistence writing to: " + file.string()),
              1);
}

// A change for an output that holds a show is merged on the save queue, not by the caller,
// which is the main thread: the show given is kept as it is, not copied into a merged record.
// While the save queue is held by a write, the changes wait; a read merges them in the order
// they came, and so does the save queue once it is free, into the record the next pass writes.
TEST_F(PlaybackPersistanceTest, ChangesAreMergedOnTheSaveQueueInTheOrderTheyCame) {
    std::mutex gate;
    std::unique_lock closed(gate);
    std::promise<void> writing;
    std::atomic<bool> told{false};
    {
        PlaybackPersistance::Options o;
        o.directory = directory();
        o.mainQueue = &queue;
        o.defaults = defaults.get();
        o.center = &center;
        o.scramblerSeed = kSeed;
        o.writeFile = [&](const fs::path& path, std::string_view bytes) {
            if (!told.exchange(true)) {
                writing.set_value();
            }
            std::lock_guard wait(gate);
            return base::writeFileAtomically(path, bytes, 0600);
        };
        store = std::make_unique<PlaybackPersistance>(std::move(o));
    }
    store->setState(stateWith([](auto& s) {
                        s.trackID = "show";
                        s.mute = false;
                    }),
                    "Mac");
    // The first pass starts and waits in its write.
    queue.advanceTo(queue.clock().now() + 0.011);
    writing.get_future().wait();

    const auto show = std::make_shared<const GScreenState>(stateWith([](auto& s) {
        s.slideNumber = 7;
        s.brightness = 0.5;
        s.run = TextSet{"/continueLoading"};
    }));
    store->setSharedState(show, "Mac");
    EXPECT_EQ(show.use_count(), 2) << "the show was copied into a merged record by the caller";
    store->setState(stateWith([](auto& s) {
                        s.brightness = 0.7;
                        s.mute = true;
                    }),
                    "Mac");
    const auto merged = stateWith([](auto& s) {
        s.trackID = "show";
        s.slideNumber = 7;
        s.brightness = 0.7;
        s.mute = true;
    });
    EXPECT_EQ(store->state("Mac"), merged);

    store->setState(stateWith([](auto& s) { s.mute = false; }), "Mac");
    closed.unlock();
    step(0);
    step(1.0);  // the pause after the first pass, then the next one
    step(0.010);
    auto expected = merged;
    expected.mute = false;
    EXPECT_EQ(onDisk("Mac"), expected);
    EXPECT_EQ(show.use_count(), 1);
    EXPECT_EQ(store->state("Mac"), expected);
}

TEST_F(PlaybackPersistanceTest, PassesStartAtLeastASecondApart) {
    store->setState(stateWith([](auto& s) { s.slideNumber = 1; }), "Mac");
    step(0.010);  // first pass
    ASSERT_EQ(writesOf("Mac.playerstate"), 1);
    step(0.200);
    store->setState(stateWith([](auto& s) { s.slideNumber = 2; }), "Mac");
    store->setState(stateWith([](auto& s) { s.slideNumber = 3; }), "Mac");
    step(0.789);  // 999 ms after the pass
    EXPECT_EQ(writesOf("Mac.playerstate"), 1);
    step(0.001);  // the pause ends and schedules the next pass
    EXPECT_EQ(writesOf("Mac.playerstate"), 1);
    step(0.010);
    EXPECT_EQ(writesOf("Mac.playerstate"), 2);
    EXPECT_EQ(onDisk("Mac")->slideNumber, 3);

    // Quiet: the pause after that pass finds nothing and no further pass runs.
    step(1.0);
    step(5.0);
    EXPECT_EQ(writesOf("Mac.playerstate"), 2);
    EXPECT_EQ(queue.pendingCount(), 0u);
}

TEST_F(PlaybackPersistanceTest, ReadsBackAfterARestartWithoutOneShotCommands) {
    store->setState(stateWith([](auto& s) {
                        s.trackID = "show";
                        s.slideNumber = 4;
                        s.run = TextSet{"/clearCacheAndReload"};
                    }),
                    "Mac");
    step(0.010);
    store.reset();
    store = makeStore();
    const auto back = store->state("Mac");
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, stateWith([](auto& s) {
        s.trackID = "show";
        s.slideNumber = 4;
    }));
    const std::string reading =
        "persistence reading from: " + (directory() / "Mac.playerstate").string();
    auto readings = [&] {
        const auto traces = log.traces();
        return std::count(traces.begin(), traces.end(), reading);
    };
    EXPECT_EQ(readings(), 1);
    store->state("Mac");  // held now: no second read
    EXPECT_EQ(readings(), 1);
}

TEST_F(PlaybackPersistanceTest, MissingFileIsTriedAgainOnEveryRead) {
    EXPECT_FALSE(store->state("Mac#3"));
    EXPECT_FALSE(store->state("Mac#3"));
    // Said as what it is: no state kept yet, not a failure.
    const std::string reading =
        "persistence reading from: " + (directory() / "Mac#3.playerstate").string() +
        " (nothing saved yet)";
    const auto traces = log.traces();
    EXPECT_EQ(std::count(traces.begin(), traces.end(), reading), 2);
    EXPECT_TRUE(log.errors().empty());
}

TEST_F(PlaybackPersistanceTest, SetWithoutReadReplacesTheFileWhole) {
    store->setState(stateWith([](auto& s) {
                        s.trackID = "show";
                        s.slideNumber = 4;
                    }),
                    "Mac");
    step(0.010);
    store.reset();
    store = makeStore();
    store->setState(stateWith([](auto& s) { s.mute = true; }), "Mac");
    step(0.010);
    EXPECT_EQ(onDisk("Mac"), stateWith([](auto& s) { s.mute = true; }));
}

// The stored record resumes the show the output ended on: the output takes a show sent as a
// payload alone in place of whatever it showed (a record of a file chosen on the player, say),
// and merges a composition record into the one it has.
TEST_F(PlaybackPersistanceTest, TheStoredShowIsTheOneALaterStateBrings) {
    const auto record = [](const std::string& base) {
        model::CompositionState show;
        show.mediaBase = base;
        return show;
    };
    const auto payload = [](std::int64_t version) {
        CompositionFileData show;
        show.formatVersion = version;
        return show;
    };
    // What an output given the record shows: its composition record, else its payload.
    const auto shown = [](const std::optional<GScreenState>& s) -> std::string {
        if (!s) {
            return "nothing";
        }
        if (s->compstate) {
            return "record " + s->compstate->mediaBase.value_or("-");
        }
        return s->composition ? "payload " + std::to_string(s->composition->formatVersion)
                              : "no show";
    };
    struct Case {
        const char* name;
        GScreenState stored;
        GScreenState later;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"a chosen file's record, then a payload", stateWith([&](auto& s) {
             s.compstate = record("file");
             s.mute = true;
         }),
         stateWith([&](auto& s) {
             s.composition = payload(2);
             s.slideNumber = 3;
         }),
         "payload 2"},
        {"a payload, then another", stateWith([&](auto& s) { s.composition = payload(1); }),
         stateWith([&](auto& s) { s.composition = payload(2); }), "payload 2"},
        {"a payload, then a record", stateWith([&](auto& s) { s.composition = payload(1); }),
         stateWith([&](auto& s) { s.compstate = record("b"); }), "record b"},
        {"a record, then one show in both forms",
         stateWith([&](auto& s) { s.compstate = record("a"); }), stateWith([&](auto& s) {
             s.compstate = record("b");
             s.composition = payload(2);
         }),
         "record b"},
        {"a record, then a state without a show",
         stateWith([&](auto& s) { s.compstate = record("a"); }),
         stateWith([&](auto& s) { s.mute = false; }), "record a"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string key = "Mac-" + std::to_string(i);
        store->setState(cases[i].stored, key);
        store->setState(cases[i].later, key);
    }
    store->saveBeforeQuit();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string key = "Mac-" + std::to_string(i);
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(shown(store->state(key)), cases[i].expected);
        EXPECT_EQ(shown(onDisk(key)), cases[i].expected);
    }
    const auto& fileThenPayload = store->state("Mac-0");
    ASSERT_TRUE(fileThenPayload);
    EXPECT_EQ(fileThenPayload->slideNumber, 3);
    EXPECT_EQ(fileThenPayload->mute, true);  // what the payload's state left alone stays
}

TEST_F(PlaybackPersistanceTest, ClearDeletesTheFileAndIsNotUndoneByARead) {
    store->setState(stateWith([](auto& s) { s.slideNumber = 2; }), "Mac");
    step(0.010);
    store->clearState("Mac");
    EXPECT_FALSE(store->state("Mac"));  // the file still exists, but it holds what was cleared
    step(0.990);
    step(0.010);
    EXPECT_FALSE(fs::exists(directory() / "Mac.playerstate"));
    const auto traces = log.traces();
    EXPECT_NE(std::find(traces.begin(), traces.end(),
                        "persistence deleting: " + (directory() / "Mac.playerstate").string()),
              traces.end());
    EXPECT_FALSE(store->state("Mac"));

    // Clearing and then setting replaces instead of merging.
    store->setState(stateWith([](auto& s) {
                        s.slideNumber = 5;
                        s.seek = 1;
                    }),
                    "Mac");
    store->clearState("Mac");
    store->setState(stateWith([](auto& s) { s.mute = false; }), "Mac");
    EXPECT_EQ(store->state("Mac"), stateWith([](auto& s) { s.mute = false; }));
    step(0.990);
    step(0.010);
    EXPECT_EQ(onDisk("Mac"), stateWith([](auto& s) { s.mute = false; }));
}

TEST_F(PlaybackPersistanceTest, AutoResumeOffKeepsChangesInMemoryUntilSwitchedOn) {
    store->setState(stateWith([](auto& s) { s.slideNumber = 1; }), "Mac");
    defaults->set("autoResumeEnabled", false);
    step(0.010);  // the pass scheduled before the switch still runs
    ASSERT_EQ(writesOf("Mac.playerstate"), 1);
    EXPECT_FALSE(store->state("Mac"));
    store->setState(stateWith([](auto& s) { s.mute = true; }), "Mac");
    for (int i = 0; i < 5; ++i) {
        step(0.5);
    }
    EXPECT_EQ(writesOf("Mac.playerstate"), 1);

    defaults->set("autoResumeEnabled", true);
    step(0.0);  // the defaults observer runs on the main queue
    EXPECT_EQ(store->state("Mac"), stateWith([](auto& s) {
                  s.slideNumber = 1;
                  s.mute = true;
              }));
    step(0.010);
    EXPECT_EQ(writesOf("Mac.playerstate"), 2);
    EXPECT_EQ(onDisk("Mac"), stateWith([](auto& s) {
                  s.slideNumber = 1;
                  s.mute = true;
              }));
}

TEST_F(PlaybackPersistanceTest, RemoveAllDeletesTheFolderAndTheNextSetMakesItAgain) {
    store->setState(stateWith([](auto& s) { s.slideNumber = 1; }), "Mac");
    store->setState(stateWith([](auto& s) { s.slideNumber = 1; }), "Mac#2");
    step(0.010);
    ASSERT_TRUE(fs::exists(directory()));
    store->removeAll();
    EXPECT_FALSE(fs::exists(directory()));
    EXPECT_FALSE(store->state("Mac"));
    step(0.990);
    step(0.010);
    EXPECT_FALSE(fs::exists(directory()));  // nothing left to write

    store->setState(stateWith([](auto& s) { s.slideNumber = 7; }), "Mac#2");
    step(0.010);
    EXPECT_EQ(onDisk("Mac#2"), stateWith([](auto& s) { s.slideNumber = 7; }));
    EXPECT_FALSE(fs::exists(directory() / "Mac.playerstate"));
}

TEST_F(PlaybackPersistanceTest, FilesArePrivate) {
    store->setState(stateWith([](auto& s) { s.satname = "desk"; }), "Mac");
    step(0.010);
    struct stat folder {};
    struct stat file {};
    ASSERT_EQ(::stat(directory().c_str(), &folder), 0);
    ASSERT_EQ(::stat((directory() / "Mac.playerstate").c_str(), &file), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(directory()), fs::directory_iterator()), 1);
}

TEST_F(PlaybackPersistanceTest, FailedWriteWaitsForTheKeysNextChangeAndSparesOtherKeys) {
    failNext["Mac.playerstate"] = 1;
    store->setState(stateWith([](auto& s) { s.slideNumber = 1; }), "Mac");
    store->setState(stateWith([](auto& s) { s.slideNumber = 2; }), "Mac#2");
    step(0.010);
    EXPECT_FALSE(onDisk("Mac"));
    EXPECT_EQ(onDisk("Mac#2")->slideNumber, 2);
    const auto errors = log.errors();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], errors[1]);
    EXPECT_NE(errors[0].find(".playerPersistance: disk full"), std::string::npos);

    // A full disk stays full: later passes neither write nor log again.
    for (int pass = 0; pass < 5; ++pass) {
        step(1.0);
    }
    EXPECT_EQ(writesOf("Mac.playerstate"), 1);
    EXPECT_EQ(log.errors().size(), 2u);

    store->setState(stateWith([](auto& s) { s.slideNumber = 3; }), "Mac");
    step(0.010);
    EXPECT_EQ(onDisk("Mac")->slideNumber, 3);
    EXPECT_EQ(writesOf("Mac#2.playerstate"), 1);  // unchanged keys are not written again
}

// A disk that turned read-only under a folder the store made earlier: the log names the
// write's own failure, once per change, not the permission change it no longer needs.
TEST_F(PlaybackPersistanceTest, AReadOnlyDiskIsNamedAsTheCause) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    store->setState(stateWith([](auto& s) { s.slideNumber = 1; }), "Mac");
    step(0.010);
    ASSERT_TRUE(onDisk("Mac"));
    EXPECT_EXIT(
        {
            // The folder is made read-only in a mount namespace of this child alone. A mount
            // namespace belongs to a thread, so the store whose thread writes is made after it.
            store.reset();
            const auto folder = directory().string();
            const bool readOnly =
                ::unshare(CLONE_NEWNS) == 0 &&
                ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
                ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                        nullptr) == 0;
            if (!readOnly) {
                std::fprintf(stderr, "cannot make the folder read-only\n");
                std::_Exit(2);
            }
            store = makeStore();
            store->setState(stateWith([](auto& s) { s.slideNumber = 2; }), "Mac");
            step(0.010);
            step(1.0);
            step(1.0);
            const auto errors = log.errors();
            for (const auto& e : errors) {
                std::fprintf(stderr, "%s\n", e.c_str());
            }
            const bool named = errors.size() == 2 &&
                               errors[0].find("Read-only file system") != std::string::npos &&
                               errors[0].find("cannot restrict") == std::string::npos;
            std::_Exit(named ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(PlaybackPersistanceTest, PendingChangesAreSavedBeforeQuitting) {
    store->setState(stateWith([](auto& s) { s.slideNumber = 1; }), "Mac");
    step(0.010);
    store->setState(stateWith([](auto& s) { s.slideNumber = 9; }), "Mac");
    store->saveBeforeQuit();  // no timer needed
    EXPECT_EQ(onDisk("Mac")->slideNumber, 9);
    store.reset();  // the pending timers of the old store do nothing now
    queue.advanceBy(5.0);
}

TEST_F(PlaybackPersistanceTest, OutputNamesThatAreNoFileNamesStayInMemory) {
    const std::string keys[] = {"../escape",          "a/b", ".", "..", "", std::string("x\0y", 3),
                                std::string(256, 'k')};
    for (const auto& key : keys) {
        EXPECT_FALSE(store->fileFor(key)) << key;
        store->setState(stateWith([](auto& s) { s.slideNumber = 1; }), key);
        EXPECT_EQ(store->state(key)->slideNumber, 1);
    }
    step(0.010);
    EXPECT_FALSE(fs::exists(tmp / "cache" / "escape.playerstate"));
    EXPECT_FALSE(fs::exists(directory()));
    int total = 0;
    for (const auto& [file, count] : writes) {
        total += count;
    }
    EXPECT_EQ(total, 0);
    EXPECT_EQ(log.errors().size(), std::size(keys));
    EXPECT_TRUE(store->fileFor("Mac#2"));
}

TEST_F(PlaybackPersistanceTest, UnreadableFilesGiveNoneAndOneErrorPerRead) {
    std::string otherMachine = R"({"slideNumber":3})";
    storageScrambler({reinterpret_cast<std::uint8_t*>(otherMachine.data()), otherMachine.size()},
                     playerStateScramblerParameters(kSeed ^ 0x00010001));
    std::string good = R"({"slideNumber":3,"seek":1.5})";
    storageScrambler({reinterpret_cast<std::uint8_t*>(good.data()), good.size()},
                     playerStateScramblerParameters(kSeed));
    const std::pair<const char*, std::string> files[] = {
        {"Other", otherMachine},
        {"Empty", ""},
        {"Truncated", good.substr(0, good.size() - 4)},
    };
    for (const auto& [key, bytes] : files) {
        tmp.write(std::string("cache/PlaybackState/") + key + ".playerstate", bytes);
    }
    for (const auto& [key, bytes] : files) {
        const auto before = log.errors().size();
        EXPECT_FALSE(store->state(key)) << key;
        EXPECT_FALSE(store->state(key)) << key;
        EXPECT_EQ(log.errors().size(), before + 2) << key;
        EXPECT_TRUE(fs::exists(directory() / (std::string(key) + ".playerstate")));
    }
    tmp.write("cache/PlaybackState/Good.playerstate", good);
    EXPECT_EQ(store->state("Good"), stateWith([](auto& s) {
                  s.slideNumber = 3;
                  s.seek = 1.5;
              }));
}

TEST_F(PlaybackPersistanceTest, LeftoverTemporaryFilesOfAKilledSaveAreRemovedAtLaunch) {
    fs::create_directories(directory());
    auto put = [](const fs::path& path, const char* text) { std::ofstream(path) << text; };
    const std::vector<std::string> leftovers{".Mac.playerstate.a1B2c3",
                                             ".Mac#2.playerstate.ZZ9zz9"};
    const std::vector<std::string> kept{"Mac.playerstate", ".hidden", ".Mac.playerstate.a1-2c3",
                                        "..abcdef"};
    for (const auto& name : leftovers)
        put(directory() / name, "partial");
    for (const auto& name : kept)
        put(directory() / name, "keep");
    fs::create_directories(directory() / ".folder.Ab12Cd");
    store = makeStore();
    for (const auto& name : leftovers)
        EXPECT_FALSE(fs::exists(directory() / name)) << name;
    for (const auto& name : kept)
        EXPECT_TRUE(fs::exists(directory() / name)) << name;
    EXPECT_TRUE(fs::exists(directory() / ".folder.Ab12Cd"));
}

TEST_F(PlaybackPersistanceTest, OutputNamesUpTo255BytesAreStored) {
    const std::string longest(255, 'k');
    // Names that differ only past the part a shortened file name can hold stay apart.
    const std::string sibling = std::string(254, 'k') + "j";
    const std::string accented =
        std::string(191, 'k') + "\u00e9\u00e9\u00e9\u00e9" + std::string(56, 'k');
    ASSERT_EQ(accented.size(), 255u);
    const std::string keys[] = {longest, sibling, accented, std::string(235, 'k'),
                                std::string(236, 'k')};
    int slide = 0;
    for (const auto& key : keys) {
        ASSERT_TRUE(store->fileFor(key)) << key.size();
        EXPECT_LE(store->fileFor(key)->filename().string().size(), 247u);
        store->setState(stateWith([&](auto& s) { s.slideNumber = ++slide; }), key);
    }
    EXPECT_FALSE(store->fileFor(longest + "k"));
    store->saveBeforeQuit();
    EXPECT_TRUE(log.errors().empty());
    EXPECT_EQ(std::distance(fs::directory_iterator(directory()), fs::directory_iterator()),
              std::ssize(keys));

    store = makeStore();
    slide = 0;
    for (const auto& key : keys) {
        auto resumed = store->state(key);
        ASSERT_TRUE(resumed) << key.size();
        EXPECT_EQ(resumed->slideNumber, ++slide) << key.size();
    }
    // A shortened name is cut between characters, not inside one.
    EXPECT_EQ(store->fileFor(accented)->filename().string().substr(0, 194),
              std::string(191, 'k') + "\u00e9~");
    EXPECT_EQ(store->fileFor(std::string(235, 'k'))->filename(),
              std::string(235, 'k') + ".playerstate");
}

TEST_F(PlaybackPersistanceTest, SpecialFilesAndLinksAreNotReadAsState) {
    // A record that would resume if it were read.
    std::string record = R"({"slideNumber":3})";
    storageScrambler({reinterpret_cast<std::uint8_t*>(record.data()), record.size()},
                     playerStateScramblerParameters(kSeed));
    const auto planted = tmp.write("planted.playerstate", record);
    fs::create_directories(directory());
    fs::create_symlink(planted, directory() / "Mac.playerstate");
    EXPECT_FALSE(store->state("Mac"));

    const auto fifo = directory() / "Mac#2.playerstate";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::optional<GScreenState> resumed = GScreenState();
    EXPECT_TRUE(
        base::testing::returnsWithoutBlockingOn({fifo}, [&] { resumed = store->state("Mac#2"); }));
    EXPECT_FALSE(resumed);
}

TEST_F(PlaybackPersistanceTest, LinkedStateFolderKeepsItsTargetsMode) {
    const auto target = tmp / "elsewhere";
    fs::create_directories(target);
    fs::permissions(target, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    fs::create_directories(directory().parent_path());
    fs::create_directory_symlink(target, directory());

    store->setState(stateWith([](auto& s) { s.slideNumber = 4; }), "Mac");
    step(0.010);
    EXPECT_EQ(onDisk("Mac")->slideNumber, 4);  // still saved, through the link
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0755u);
}

// The process-wide store is made once and lives on, while the application's main queue is
// installed after it and may be replaced (a second application in one process): its saves go
// to the queue installed when they are scheduled.
TEST(PlaybackPersistanceQueue, SavesGoToTheMainQueueInstalledAtTheTime) {
    TempFolder tmp;
    base::NotificationCenter center;
    base::ManualMainQueue first;
    base::UserDefaults::Options d;
    d.folder = tmp / "config";
    d.center = &center;
    d.mainQueue = &first;
    d.watchForOutsideChanges = false;
    base::UserDefaults defaults(d);
    defaults.registerDefaults({{"autoResumeEnabled", true}});
    base::MainQueue::install(&first);
    PlaybackPersistance::Options o;
    o.directory = tmp / "cache" / "PlaybackState";
    o.defaults = &defaults;
    o.center = &center;
    o.scramblerSeed = kSeed;
    PlaybackPersistance store(std::move(o));

    base::ManualMainQueue second;
    base::MainQueue::install(&second);
    store.setState(stateWith([](auto& s) { s.slideNumber = 2; }), "Mac");
    EXPECT_EQ(first.pendingCount(), 0u);
    ASSERT_EQ(second.pendingCount(), 1u);
    second.advanceBy(1);
    store.waitForSaveQueue();
    EXPECT_TRUE(fs::exists(tmp / "cache" / "PlaybackState" / "Mac.playerstate"));
    base::MainQueue::install(nullptr);
}

}  // namespace
}  // namespace tolvane::state
