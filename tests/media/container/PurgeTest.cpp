/*
 * Tests the free-space purge in two parts. The first is purgeOrder, which ranks cache entries by
 * date group and size. The second is makeFreeSpace, which lists a cache folder, reads free space
 * through a FreeSpaceProvider and removes items in purge order until enough space is free or a
 * step fails. FakeVolume reports a free count that grows as the fixture's remover deletes files,
 * so each case sets how many removals are needed.
 */
#include <gtest/gtest.h>

#include <deque>

#include "base/Log.h"
#include "media/container/ContainerHarness.h"
#include "media/container/FreeSpacePurge.h"

namespace tolvane::media {
namespace {
namespace fs = std::filesystem;
using testing::TemporaryFolder;
using testing::writeFile;

// Reduces entries to their file names so that orders compare as plain lists.
std::vector<std::string> names(const std::vector<FileEntry>& entries) {
    std::vector<std::string> out;
    for (const FileEntry& e : entries) {
        out.push_back(e.fileURL.filename().string());
    }
    return out;
}

TEST(PurgeOrder, OldestGroupFirstSmallerFirstWithinAGroup) {
    using V = std::vector<std::string>;
    struct Case {
        const char* what;
        std::vector<FileEntry> entries;
        V expected;
    };
    // Each entry is {date, size, name}. Dates within 120 s of a group's first date sort together
    // by size, and groups go oldest first. In the chained case, 0 and 100 form one group, ordered
    // medium then large. The date 200 lies 200 s from that group's first date, so small starts a
    // later group and comes last.
    const Case cases[] = {
        {"dates far apart: oldest first, whatever the size",
         {{3000.0, 1, "c"}, {1000.0, 50, "a"}, {2000.0, 9, "b"}},
         V{"a", "b", "c"}},
        {"within 120 s: smaller first, whatever the date",
         {{1000.0, 50, "old-big"}, {1100.0, 5, "new-small"}},
         V{"new-small", "old-big"}},
        {"exactly 120 s apart still counts as together",
         {{1000.0, 50, "x"}, {1120.0, 5, "y"}},
         V{"y", "x"}},
        // An item without a date is weighed by size against every other item.
        {"no date, larger than the only dated item: after it",
         {{1000.0, 1, "dated"}, {std::nullopt, 30, "big"}, {std::nullopt, 2, "small"}},
         V{"dated", "small", "big"}},
        {"no date, between the sizes of two items far apart in age: between them",
         {{5000.0, 30, "new-big"}, {std::nullopt, 20, "undated"}, {1000.0, 10, "old-small"}},
         V{"old-small", "undated", "new-big"}},
        {"no date, smaller than everything: first",
         {{1000.0, 10, "old"}, {2000.0, 20, "new"}, {std::nullopt, 5, "undated"}},
         V{"undated", "old", "new"}},
        {"no date, larger than everything: last",
         {{1000.0, 10, "old"}, {std::nullopt, 99, "undated"}, {2000.0, 20, "new"}},
         V{"old", "new", "undated"}},
        {"no date, as large as a dated item: after it",
         {{std::nullopt, 10, "undated"}, {1000.0, 10, "dated"}},
         V{"dated", "undated"}},
        {"no dates at all: by size",
         {{std::nullopt, 3, "c"}, {std::nullopt, 1, "a"}, {std::nullopt, 2, "b"}},
         V{"a", "b", "c"}},
        // Dates chaining within 120 s while the ends lie further apart: a group is bounded by
        // its first item, so the order is consistent.
        {"chained dates",
         {{0.0, 100, "large"}, {100.0, 50, "medium"}, {200.0, 1, "small"}},
         V{"medium", "large", "small"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(names(purgeOrder(c.entries)), c.expected) << c.what;
    }
}

TEST(PurgeOrder, DoesNotDependOnInputOrder) {
    std::vector<FileEntry> entries;
    // The dates (i*37 mod 11)*70 take eleven values 70 s apart, so neighbours chain within 120 s,
    // while the sizes mod 7 repeat. Reversing the input must still give the same order.
    for (int i = 0; i < 40; ++i) {
        entries.push_back({(i * 37 % 11) * 70.0, (i * 13) % 7, "e" + std::to_string(i)});
    }
    const auto expected = names(purgeOrder(entries));
    std::reverse(entries.begin(), entries.end());
    EXPECT_EQ(names(purgeOrder(entries)), expected);
}

// Free space that grows by the size of every file the purge removes.
class FakeVolume final : public FreeSpaceProvider {
  public:
    explicit FakeVolume(std::uint64_t start) : free_(start) {}
    // Counts every read. Once reads exceed failAfter, each read returns an error text instead of a
    // count; a failAfter of 1 lets only the first read succeed.
    FreeSpaceResult freeBytes(const fs::path&) override {
        ++reads;
        if (failAfter && reads > *failAfter) {
            return std::string("volume gone");
        }
        return free_;
    }
    void freed(std::uint64_t bytes) { free_ += bytes; }
    int reads = 0;
    std::optional<int> failAfter;

  private:
    std::uint64_t free_;
};

struct PurgeFixture {
    // Writes files of 10, 20 and 40 bytes in quick succession, so they fall in one date group and
    // are purged smallest first.
    explicit PurgeFixture(bool withSubfolder = false)
        : folder(temp.path() / "Media-PersistentCache") {
        // All made within a second: removed smaller first.
        writeFile(folder / "small", std::string(10, 's'));
        writeFile(folder / "medium", std::string(20, 'm'));
        writeFile(folder / "large", std::string(40, 'l'));
        if (withSubfolder) {
            fs::create_directories(folder / "sub" / "deeper");
            writeFile(folder / "sub" / "deeper" / "inside", "x");
        }
    }
    ItemRemover remover(FakeVolume& volume, std::vector<std::string>& removed) {
        return [&volume, &removed](const fs::path& p) {
            std::error_code ec;
            // The size is read before removal because the file is gone afterwards; a folder counts
            // as 0.
            const auto size = fs::is_regular_file(p) ? fs::file_size(p) : 0;
            removed.push_back(p.filename().string());
            fs::remove_all(p, ec);
            // Each byte counts as 1,000 freed, so small frees 10,000, medium 20,000 and large
            // 40,000.
            volume.freed(size * 1000);
            return ec;
        };
    }
    TemporaryFolder temp;
    fs::path folder;
};

TEST(FreeSpacePurge, ThresholdAndStopRule) {
    struct Case {
        std::uint64_t freeAtStart;
        std::vector<std::string> removed;
    };
    // A free count of kFreeSpaceThreshold is short, and removing small adds 10,000, which is
    // enough. A count 15,000 short needs small and then medium. A count of 1 stays short even
    // after all 70,000, so every file goes.
    const Case cases[] = {
        {600'000'000, {}},                 // plenty: nothing is listed or removed
        {kFreeSpaceThreshold + 1, {}},     // exactly 524,288,000 is enough
        {kFreeSpaceThreshold, {"small"}},  // one byte short: the first removal frees enough
        {kFreeSpaceThreshold - 15'000, {"small", "medium"}},
        {1, {"small", "medium", "large"}},  // never enough: everything goes
    };
    for (const Case& c : cases) {
        base::ScopedLogCapture log;
        PurgeFixture fixture;
        FakeVolume volume(c.freeAtStart);
        std::vector<std::string> removed;
        makeFreeSpace(fixture.folder, volume, fixture.remover(volume, removed));
        EXPECT_EQ(removed, c.removed) << c.freeAtStart;
        EXPECT_TRUE(log.errors().empty()) << c.freeAtStart;
    }
}

TEST(FreeSpacePurge, FailuresAreLoggedAndStop) {
    {
        base::ScopedLogCapture log;
        PurgeFixture fixture;
        FakeVolume volume(0);
        // failAfter 0 fails the very first read, so only the capacity error is logged.
        volume.failAfter = 0;
        makeFreeSpace(fixture.folder, volume, [](const fs::path&) { return std::error_code(); });
        EXPECT_EQ(log.errors(),
                  std::vector<std::string>{
                      "*** ERROR .mediaContainer: Unknown volumeAvailableCapacityKey"});
    }
    {
        base::ScopedLogCapture log;
        PurgeFixture fixture;
        FakeVolume volume(0);
        int calls = 0;
        // A remover that fails stops the purge after one call, with one error logged and every
        // file left in place.
        makeFreeSpace(fixture.folder, volume, [&calls](const fs::path&) {
            ++calls;
            return std::make_error_code(std::errc::permission_denied);
        });
        EXPECT_EQ(calls, 1);
        ASSERT_EQ(log.errors().size(), 1u);
        EXPECT_TRUE(
            log.errors()[0].starts_with("*** ERROR .mediaContainer: Failed to make free space: "))
            << log.errors()[0];
        EXPECT_EQ(fixture.temp.tree().size(), 4u);  // the folder and its 3 files
    }
    {
        base::ScopedLogCapture log;
        PurgeFixture fixture;
        FakeVolume volume(0);
        // The first read returns 0 free and allows one removal. The second read fails, and its
        // text ends the logged error.
        volume.failAfter = 1;
        std::vector<std::string> removed;
        makeFreeSpace(fixture.folder, volume, fixture.remover(volume, removed));
        EXPECT_EQ(removed.size(), 1u);
        EXPECT_EQ(log.errors(),
                  std::vector<std::string>{
                      "*** ERROR .mediaContainer: Failed to make free space: volume gone"});
    }
}

TEST(FreeSpacePurge, MissingOrEmptyFolderIsNoFailure) {
    base::ScopedLogCapture log;
    TemporaryFolder temp;
    FakeVolume volume(0);
    // A missing folder returns before free space is ever read, and an empty folder logs nothing.
    makeFreeSpace(temp.path() / "missing", volume);
    EXPECT_EQ(volume.reads, 0);
    fs::create_directories(temp.path() / "empty");
    makeFreeSpace(temp.path() / "empty", volume);
    EXPECT_TRUE(log.errors().empty());
}

TEST(FreeSpacePurge, RealRemovalTakesFoldersWhole) {
    PurgeFixture fixture(true);
    FakeVolume volume(0);
    // Uses the default remover, and the volume's count never grows. Every item goes, the subfolder
    // whole with its contents, and only the cache folder is left.
    makeFreeSpace(fixture.folder, volume);
    EXPECT_EQ(fixture.temp.tree(), std::vector<std::string>{"Media-PersistentCache"});
}

}  // namespace
}  // namespace tolvane::media
