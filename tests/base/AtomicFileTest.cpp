/*
 * Tests writeFileAtomically and the leftover sweeps through AtomicWriteCalls, whose write, fsync
 * and rename hooks start as the system calls and are replaced one at a time to fail or stall. Each
 * failing case checks the prefix of the returned error text, the target's contents and the folder
 * listing, so a failed write must leave the old file whole and no temporary file behind. A passing
 * write must finish short writes, go on after EINTR and set the requested mode. The sweep case
 * fixes which names count as one target's temporary files.
 */
#include "base/AtomicFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <vector>

#include "FileTestSupport.h"

namespace tolvane::base {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;

// Sorted so that listings compare equal whatever order the directory yields.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// One step of the write failing the way a full or broken disk fails it.
struct Fault {
    const char* name;
    const char* reason;  // what the returned text starts with
    void (*arm)(AtomicWriteCalls&);
};

// Each reason is a prefix that carries the strerror text of the errno the hook sets; the
// zero-progress case pins only "write failed".
const Fault kFaults[] = {
    {"short write, then a full disk", "write failed: No space left on device",
     [](AtomicWriteCalls& calls) {
         calls.write = [written = false](int fd, const void* data, std::size_t size) mutable {
             if (written) {
                 errno = ENOSPC;
                 return ssize_t{-1};
             }
             written = true;
             // With the 100000-byte record, 50000 bytes reach the temporary file and the next call
             // fails, so the failure comes after a partial write.
             return ::write(fd, data, size / 2);
         };
     }},
    {"write that makes no progress", "write failed",
     [](AtomicWriteCalls& calls) {
         calls.write = [](int, const void*, std::size_t) { return ssize_t{0}; };
     }},
    {"fsync", "fsync failed: Input/output error",
     [](AtomicWriteCalls& calls) {
         calls.fsync = [](int) {
             errno = EIO;
             return -1;
         };
     }},
    {"rename", "rename failed: Invalid cross-device link",
     [](AtomicWriteCalls& calls) {
         calls.rename = [](const char*, const char*) {
             errno = EXDEV;
             return -1;
         };
     }},
};

TEST(AtomicFile, EveryFailingStepLeavesTheOldFileWholeAndNoTemporaryFile) {
    const std::string oldContents = "old record that must survive";
    const std::string newContents(100000, 'n');
    for (const auto& fault : kFaults) {
        SCOPED_TRACE(fault.name);
        // A fresh folder for each fault, so leftovers from one case cannot hide those of another.
        ScratchFolder folder;
        const auto file = folder.write("Mac.playerstate", oldContents);
        AtomicWriteCalls calls = AtomicWriteCalls::system();
        fault.arm(calls);

        auto error = writeFileAtomically(file, newContents, 0600, calls);
        ASSERT_TRUE(error);
        // rfind from position 0 is a starts-with test: it returns 0 only when reason is a prefix
        // of the error.
        EXPECT_EQ(error->rfind(fault.reason, 0), 0u) << *error;
        EXPECT_EQ(testing::contentsOf(file), oldContents);
        EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"Mac.playerstate"});
    }
}

TEST(AtomicFile, PartialWritesAreCompletedAndTheModeIsSet) {
    ScratchFolder folder;
    const auto file = folder.write("prefs", "old");
    AtomicWriteCalls calls = AtomicWriteCalls::system();
    // The first call fails with EINTR and later calls write at most 7 bytes, so the 38-byte record
    // needs six more calls after the interruption.
    calls.write = [interrupted = false](int fd, const void* data, std::size_t size) mutable {
        if (!interrupted) {
            interrupted = true;
            errno = EINTR;
            return ssize_t{-1};
        }
        return ::write(fd, data, std::min<std::size_t>(size, 7));
    };
    const std::string contents = "a record written seven bytes at a time";
    // A false result means the write succeeded.
    EXPECT_FALSE(writeFileAtomically(file, contents, 0640, calls));
    EXPECT_EQ(testing::contentsOf(file), contents);
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // Only the permission bits are compared, against the 0640 asked for; the file-type bits are
    // masked off.
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"prefs"});
}

TEST(AtomicFile, LeftoversOfOneTargetGoAndEverythingElseStays) {
    ScratchFolder folder;
    // Mine shows what one target's leftover looks like: a dot, the file name, a dot and six
    // letters or digits. Each of the others breaks one part: no leading dot, another target, a
    // hyphen in the suffix, a three-character suffix, a longer name, or an empty name.
    const std::vector<std::string> mine{".host-1.plist.a1B2c3", ".host-1.plist.ZZZZZZ"};
    const std::vector<std::string> others{"host-1.plist",          ".defaults.ini.a1B2c3",
                                          ".host-1.plist.a1-2c3",  ".host-1.plist.abc",
                                          ".host-1.plistx.a1B2c3", "..abcdef"};
    for (const auto& name : mine) {
        folder.write(name, "partial");
    }
    for (const auto& name : others) {
        folder.write(name, "keep");
    }
    removeLeftoverTemporaryFilesOf(folder / "host-1.plist");
    auto expected = others;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(namesIn(folder.path()), expected);

    // The folder-wide sweep takes every program's leftovers.
    removeLeftoverTemporaryFiles(folder.path());
    // Other targets' leftovers go in the folder sweep, while names that break the suffix pattern,
    // "..abcdef" and the real file stay.
    std::erase(expected, ".defaults.ini.a1B2c3");
    std::erase(expected, ".host-1.plistx.a1B2c3");
    EXPECT_EQ(namesIn(folder.path()), expected);
}

}  // namespace
}  // namespace tolvane::base
