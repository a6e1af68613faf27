/*
 * Checks how the cache and support folders are derived from a base-directory argument and a home
 * argument, and which strings count as a single usable file-name segment.
 */
#include "state/StateFolders.h"

#include <gtest/gtest.h>

#include "state/FileNameSegment.h"

namespace tolvane::state {
namespace {

TEST(StateFolders, FollowTheBaseDirectoryConvention) {
    // The base argument is used only when it is an absolute path. Null, relative or empty values
    // fall back to a fixed subfolder of home.
    EXPECT_EQ(applicationCachesFolder("/x/cache", "/home/u"), "/x/cache/Tolvane Player");
    EXPECT_EQ(applicationCachesFolder(nullptr, "/home/u"), "/home/u/.cache/Tolvane Player");
    EXPECT_EQ(applicationCachesFolder("relative", "/home/u"), "/home/u/.cache/Tolvane Player");
    // With neither argument set, only the final component can be checked, since the rest depends
    // on the environment.
    EXPECT_EQ(applicationCachesFolder(nullptr, nullptr).filename(), "Tolvane Player");

    EXPECT_EQ(applicationSupportFolder("/x/data", "/home/u"), "/x/data/Tolvane Player");
    EXPECT_EQ(applicationSupportFolder("", "/home/u"), "/home/u/.local/share/Tolvane Player");
    // Without a home the temporary folder itself holds the file.
    EXPECT_NE(applicationSupportFolder(nullptr, "rel").filename(), "Tolvane Player");
}

// A name passes only as one segment of 1 to 255 bytes. It must not be ".", "..", or contain a
// slash or a NUL byte. Other dots, spaces, '#' and '?' are allowed.
TEST(FileNameSegment, OnlySingleHarmlessSegments) {
    for (std::string_view ok : {"Mac", "Mac#2", "...", ".hidden", "a b", "ResilientData-?"}) {
        EXPECT_TRUE(isSafeFileName(ok)) << ok;
    }
    for (std::string_view bad : {"", ".", "..", "a/b", "/", "../x"}) {
        EXPECT_FALSE(isSafeFileName(bad)) << bad;
    }
    // The explicit length of 3 keeps the embedded NUL inside the view, so the check has to look
    // past it.
    EXPECT_FALSE(isSafeFileName(std::string_view("a\0b", 3)));
    EXPECT_TRUE(isSafeFileName(std::string(255, 'a')));
    EXPECT_FALSE(isSafeFileName(std::string(256, 'a')));
}

}  // namespace
}  // namespace tolvane::state
