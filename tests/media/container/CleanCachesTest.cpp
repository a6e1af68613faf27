/*
 * Exercises MediaContainer::cleanCaches over a caches folder that SetUp seeds with two Media-
 * folders, a loose Media- file and entries not named Media-. Each test checks which entries
 * survive, which folders are asked about free space, whether the will/did notifications are
 * posted, and whether a container's in-memory recorded result is cleared. The observers record
 * each notification's name and sender in order. The identity tests check how the staging folder is
 * named per cache policy, and that leftover ".~partial~" files are swept when a container is made.
 */
#include <gtest/gtest.h>

#include "media/container/ContainerHarness.h"

namespace tolvane::media {
namespace {
namespace fs = std::filesystem;
using model::LayerKind;
using model::MediaName;
using testing::ContainerHarness;
using testing::writeFile;

// Reports 2^40 bytes (1 TiB) for any path and records every path asked, so a test sees exactly
// which folders the clean checks.
class PlentyOfSpace final : public FreeSpaceProvider {
  public:
    FreeSpaceResult freeBytes(const fs::path& path) override {
        asked.push_back(path);
        return std::uint64_t{1} << 40;
    }
    std::vector<fs::path> asked;
};

struct Posted {
    std::string name;
    const void* sender;
};

class CleanCaches : public ::testing::Test {
  protected:
    void SetUp() override {
        writeFile(h.caches / "Media-PersistentCache" / "kept.mov", "k");
        writeFile(h.caches / "Media-Ab3dEf9" / "temp.mov", "t");
        writeFile(h.caches / "Media-loose-file", "f");
        writeFile(h.caches / "PlaybackState" / "Mac.playerstate", "p");
        writeFile(h.caches / "notes.txt", "n");
        for (const auto name : {model::kMediaContainerWillCleanStagingArea,
                                model::kMediaContainerDidCleanStagingArea}) {
            // The observer handles are kept in a member, so both observers stay registered for the
            // whole test.
            observers.push_back(
                h.center.observe(std::string(name), nullptr, [this](const base::Notification& n) {
                    posted.push_back({n.name, n.object});
                }));
        }
    }
    // Drops the "caches/" prefix (7 characters). The "caches" entry itself has no slash after it,
    // so it is left out.
    std::vector<std::string> cachesTree() {
        std::vector<std::string> out;
        for (const auto& entry : h.root.tree()) {
            if (entry.starts_with("caches/")) {
                out.push_back(entry.substr(7));
            }
        }
        return out;
    }
    // A container that holds a recorded outcome in memory.
    std::shared_ptr<MediaContainer> filledContainer() {
        // Loading a stream name leaves one recorded outcome in memory. The clean tests then check
        // whether it survives.
        auto container = h.make();
        container->loadMedia(MediaName("rtsp://camera/live"), LayerKind::videoStream, true, {},
                             nullptr);
        EXPECT_EQ(container->recordedResultCount(), 1u);
        return container;
    }

    ContainerHarness h;
    PlentyOfSpace space;
    std::vector<base::ScopedObserver> observers;
    std::vector<Posted> posted;
};

TEST_F(CleanCaches, WithoutPersistentKeepsItAndEverythingNotNamedMedia) {
    auto container = filledContainer();
    // Judging by these tests, the first flag asks for notifications and the second includes the
    // persistent folder. With both off, every Media- entry except Media-PersistentCache is
    // removed, whether a folder or a loose file.
    MediaContainer::cleanCaches(h.caches, false, false, space, h.center);
    EXPECT_EQ(cachesTree(), (std::vector<std::string>{
                                "Media-PersistentCache", "Media-PersistentCache/kept.mov",
                                "PlaybackState", "PlaybackState/Mac.playerstate", "notes.txt"}));
    // The kept persistent folder is checked for free space.
    EXPECT_EQ(space.asked, std::vector<fs::path>{h.caches / "Media-PersistentCache"});
    // No notification, so the memory caches stay as they are.
    EXPECT_TRUE(posted.empty());
    EXPECT_EQ(container->recordedResultCount(), 1u);
}

TEST_F(CleanCaches, NotifiedCleanIncludingPersistentPostsAroundItAndClearsMemory) {
    auto container = filledContainer();
    // With persistent included, every Media- entry goes. The notification pair is what clears the
    // recorded result in memory.
    MediaContainer::cleanCaches(h.caches, true, true, space, h.center);
    EXPECT_EQ(cachesTree(), (std::vector<std::string>{
                                "PlaybackState", "PlaybackState/Mac.playerstate", "notes.txt"}));
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].name, model::kMediaContainerWillCleanStagingArea);
    EXPECT_EQ(posted[1].name, model::kMediaContainerDidCleanStagingArea);
    // Both posts come from the shared notificationSender, not from the container instance.
    EXPECT_EQ(posted[0].sender, MediaContainer::notificationSender());
    EXPECT_TRUE(space.asked.empty());  // nothing left to purge
    EXPECT_EQ(container->recordedResultCount(), 0u);
}

TEST_F(CleanCaches, MissingCachesFolderStillNotifies) {
    // With the folder gone, the clean must neither fail nor skip its notifications.
    fs::remove_all(h.caches);
    MediaContainer::cleanCaches(h.caches, true, false, space, h.center);
    EXPECT_EQ(posted.size(), 2u);
}

TEST(MediaContainerIdentity, StagingFolderByPolicy) {
    ContainerHarness h;
    auto persistent = h.make(model::MediaCachePolicy::persistent);
    auto temporary = h.make(model::MediaCachePolicy::temporary);
    EXPECT_EQ(persistent->stagingDirectoryURL(), h.caches / "Media-PersistentCache");
    const std::string name = temporary->stagingDirectoryURL().filename().string();
    EXPECT_TRUE(name.starts_with("Media-"));
    // That is 13 characters: "Media-" plus 7, like the "Media-Ab3dEf9" folder seeded above.
    EXPECT_EQ(name.size(), 13u);
    EXPECT_EQ(temporary->stagingDirectoryURL().parent_path(), h.caches);
    // Nothing is created on disk until a load needs it.
    EXPECT_FALSE(fs::exists(h.caches));
    EXPECT_EQ(std::dynamic_pointer_cast<MediaContainer>(
                  temporary->makeContainer(model::MediaCachePolicy::temporary))
                  ->cachePolicy(),
              model::MediaCachePolicy::temporary);
    // A plain name resolves into the staging folder whether or not the file exists.
    EXPECT_EQ(persistent->fileURL(MediaName("movie.mp4")),
              h.caches / "Media-PersistentCache" / "movie.mp4");
}

TEST(MediaContainerIdentity, PartialFilesOfAKilledRunAreSweptWhenTheFirstContainerIsMade) {
    ContainerHarness h;
    const fs::path staging = h.caches / "Media-PersistentCache";
    // Only names beginning with ".~partial~" are swept. ".~partialnot" lacks the second tilde, and
    // the ~cached~ name has the marker only in the middle.
    writeFile(staging / ".~partial~a1B2c3", std::string(4096, 'p'));  // a download cut short
    writeFile(staging / ".~partial~Zz9yX8", "");                      // a copy cut short
    writeFile(staging / "clip.mov", "c");
    writeFile(staging / ".~partialnot", "n");
    writeFile(staging / "~cached~1234567~.~partial~x.png", "u");
    auto first = h.make();
    EXPECT_EQ(h.root.tree(), (std::vector<std::string>{
                                 "caches", "caches/Media-PersistentCache",
                                 "caches/Media-PersistentCache/.~partialnot",
                                 "caches/Media-PersistentCache/clip.mov",
                                 "caches/Media-PersistentCache/~cached~1234567~.~partial~x.png"}));

    // Later ones belong to this process's own transfers, which may still be running.
    writeFile(staging / ".~partial~live01", "l");
    // This is made after the first container, and the test expects the live partial file to stay.
    auto second = h.make();
    EXPECT_TRUE(fs::exists(staging / ".~partial~live01"));
}

}  // namespace
}  // namespace tolvane::media
