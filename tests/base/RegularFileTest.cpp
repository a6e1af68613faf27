/*
 * Tests readWholeFile, which returns a FileReadResult holding the contents, a missing flag or an
 * error text. It reads only regular files up to a byte cap and refuses a final symbolic link
 * unless FinalLink::follow is passed. It must refuse special files such as FIFOs without blocking.
 * ScratchFolder from the test support supplies a temporary folder in which the tests create their
 * files.
 */
#include "base/RegularFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FileTestSupport.h"

namespace tolvane::base {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;

TEST(RegularFile, ReadsAPlainFileWhole) {
    ScratchFolder folder;
    const auto file = folder.write("state", std::string(40000, 'x') + "end");
    // 40000 x's plus "end" is 40003 bytes, exactly the cap. The last three bytes confirm that the
    // tail was read.
    auto read = readWholeFile(file, 40003);
    ASSERT_TRUE(read.contents) << read.error;
    EXPECT_EQ(read.contents->size(), 40003u);
    EXPECT_EQ(read.contents->substr(40000), "end");

    // An absent file is reported through missing, not only through an error text.
    auto missing = readWholeFile(folder / "absent", 100);
    EXPECT_FALSE(missing.contents);
    EXPECT_TRUE(missing.missing);
}

TEST(RegularFile, FifoIsRefusedWithoutBlocking) {
    ScratchFolder folder;
    const auto fifo = folder / "state";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO for reading can wait for a writer, so the call is wrapped in
    // returnsWithoutBlockingOn. Both link modes are tried, because following links must not loosen
    // the check.
    for (auto links : {FinalLink::refuse, FinalLink::follow}) {
        FileReadResult read;
        EXPECT_TRUE(testing::returnsWithoutBlockingOn(
            {fifo}, [&] { read = readWholeFile(fifo, 1024, links); }));
        EXPECT_FALSE(read.contents);
        EXPECT_FALSE(read.missing);
        EXPECT_NE(read.error.find("not a regular file"), std::string::npos) << read.error;
    }
}

TEST(RegularFile, OtherSpecialFilesAreRefused) {
    ScratchFolder folder;
    fs::create_directories(folder / "folder");
    // The folder and both character devices are refused even when links are followed. Missing
    // stays false for each, since each exists.
    for (const fs::path& path : {folder / "folder", fs::path("/dev/zero"), fs::path("/dev/null")}) {
        auto read = readWholeFile(path, 1024, FinalLink::follow);
        EXPECT_FALSE(read.contents) << path;
        EXPECT_FALSE(read.missing) << path;
    }
}

TEST(RegularFile, LinkIsRefusedUnlessAllowed) {
    ScratchFolder folder;
    const auto secret = folder.write("secret", "root:x:0:0");
    const auto link = folder / "state";
    fs::create_symlink(secret, link);
    // In the default mode a link as the last path component is refused. Missing is false because
    // the link itself exists.
    auto refused = readWholeFile(link, 1024);
    EXPECT_FALSE(refused.contents);
    EXPECT_FALSE(refused.missing);
    EXPECT_NE(refused.error.find("symbolic link"), std::string::npos) << refused.error;

    auto followed = readWholeFile(link, 1024, FinalLink::follow);
    EXPECT_EQ(followed.contents, "root:x:0:0");

    // Links in the folders above the file are the user's business and stay usable.
    fs::create_directory_symlink(folder.path(), folder / "via");
    // This path passes through a linked folder but ends at a regular file, so the default mode
    // accepts it.
    EXPECT_EQ(readWholeFile(folder / "via" / "secret", 1024).contents, "root:x:0:0");
}

TEST(RegularFile, SizeCapIsExact) {
    ScratchFolder folder;
    const auto file = folder.write("state", std::string(1000, 'x'));
    // A file exactly as large as the cap is read; with the cap one byte smaller it is refused, and
    // the error names that cap.
    EXPECT_TRUE(readWholeFile(file, 1000).contents);
    auto over = readWholeFile(file, 999);
    EXPECT_FALSE(over.contents);
    EXPECT_NE(over.error.find("larger than 999 bytes"), std::string::npos) << over.error;

    // A huge sparse file is refused from its size alone.
    const auto huge = folder / "huge";
    { std::ofstream touch(huge); }
    // 1 << 34 bytes is 16 GiB, far past the 1 << 20 (1 MiB) cap used below.
    fs::resize_file(huge, std::uintmax_t{1} << 34);
    EXPECT_FALSE(readWholeFile(huge, 1 << 20).contents);
}

}  // namespace
}  // namespace tolvane::base
