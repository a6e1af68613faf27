/*
 * Tests how MediaContainer::loadMedia turns a media name, layer kind and download permission into
 * a MediaLoadResult, either a MediaURL or a MediaLoadError, without real downloads. Each test
 * builds a ContainerHarness, sets its environment's controller address or media base, makes a
 * container and collects every report the completion gives. Most cases must answer before
 * loadMedia returns and leave the harness queue empty. The tests also cover which outcomes are
 * recorded and when they are forgotten, the 255-byte name limit, copying file URLs into staging,
 * the layer seeing its result before the completion, and hostile names that must touch nothing
 * outside staging.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/Log.h"
#include "media/container/ContainerHarness.h"
#include "model/Layer.h"

namespace tolvane::media {
namespace {
namespace fs = std::filesystem;
using model::LayerKind;
using model::MediaLoadError;
using model::MediaLoadResult;
using model::MediaName;
using model::MediaURL;
using testing::ContainerHarness;
using testing::writeFile;

// Everything a load reported, and whether it answered before returning.
struct Reports {
    // Reports are kept in arrival order. Checking the size right after loadMedia shows whether it
    // answered before returning.
    std::vector<MediaLoadResult> results;
    MediaContainer::LoadCompletion completion() {
        // The lambda captures this, so each Reports object must outlive any call to its
        // completion; each test keeps it in scope until it has checked the reports.
        return [this](const MediaLoadResult& r) { results.push_back(r); };
    }
};

// Flattens a result to one string, "url:" plus the URL text or "error:" plus the description, so a
// table row can state its expectation as a single value.
std::string describe(const MediaLoadResult& r) {
    if (const auto* url = std::get_if<MediaURL>(&r)) {
        return "url:" + url->text;
    }
    return "error:" + std::get<MediaLoadError>(r).errorDescription();
}

const ControllerAddress kController{{127, 0, 0, 1}, 9};

// A fresh harness per case lets the table state, for each combination of name, kind, download
// permission and environment, the single synchronous report and whether it is recorded.
TEST(MediaLoading, DecisionTableWithoutNetwork) {
    enum Setup { none, inStaging, controller, controllerOwnHostBase };
    struct Case {
        const char* what;
        const char* name;
        LayerKind kind;
        bool allowDownload;
        Setup setup;
        std::string expected;  // describe() of the single report
        // Whether the outcome is kept, as seen through recordedResultCount.
        bool recorded;
    };
    // STAGING is replaced below with the container's real staging path; its 7 characters are the
    // length passed to replace.
    const std::string staged = "url:file://STAGING/movie.mp4";
    // Stream kinds succeed at once, even with an empty URL for a non-URL name. A staged file wins
    // whatever the permission. Without a controller, or with a media base on a foreign host, a
    // plain name is noURL. With downloads off and a base known, the result is "not preloaded" and
    // is not recorded.
    const Case cases[] = {
        {"stream URL succeeds at once", "rtsp://cam.local/live", LayerKind::videoStream, true, none,
         "url:rtsp://cam.local/live", true},
        {"stream name that is no URL succeeds without one", "not a url", LayerKind::videoStream,
         true, none, "url:", true},
        {"file already in staging, no controller", "movie.mp4", LayerKind::videoFile, true,
         inStaging, staged, true},
        {"file already in staging, downloads off", "movie.mp4", LayerKind::imageFile, false,
         inStaging, staged, true},
        {"plain name, no controller", "movie.mp4", LayerKind::videoFile, true, none,
         "error:Media is not a valid URL.", true},
        {"downloads off, no base", "movie.mp4", LayerKind::videoFile, false, none,
         "error:Media is not a valid URL.", true},
        {"downloads off, base known", "movie.mp4", LayerKind::videoFile, false, controller,
         "error:Media not preloaded.", false},
        {"media base with its own host", "movie.mp4", LayerKind::videoFile, true,
         controllerOwnHostBase, "error:Media is not a valid URL.", true},
        {"URL name, downloads off", "http://127.0.0.1:9/x.mov", LayerKind::videoFile, false, none,
         "error:Media not preloaded.", false},
    };
    for (const Case& c : cases) {
        ContainerHarness h;
        if (c.setup == controller) {
            h.environment.controller = kController;
        }
        if (c.setup == controllerOwnHostBase) {
            h.environment.controller = kController;
            h.environment.mediaBase = "http://elsewhere.example/media/";
        }
        auto container = h.make();
        if (c.setup == inStaging) {
            writeFile(container->stagingDirectoryURL() / "movie.mp4", "m");
        }
        Reports reports;
        const auto progress = container->loadMedia(MediaName(c.name), c.kind, c.allowDownload, {},
                                                   reports.completion());
        // A null progress means no transfer was started.
        EXPECT_EQ(progress, nullptr) << c.what;
        ASSERT_EQ(reports.results.size(), 1u) << c.what;  // answered before returning
        std::string expected = c.expected;
        if (const auto at = expected.find("STAGING"); at != std::string::npos) {
            expected.replace(at, 7, container->stagingDirectoryURL().string());
        }
        EXPECT_EQ(describe(reports.results[0]), expected) << c.what;
        EXPECT_EQ(container->recordedResultCount(), c.recorded ? 1u : 0u) << c.what;
        EXPECT_EQ(h.queue.pendingCount(), 0u) << c.what;
    }
}

// A file name holds at most 255 bytes (not characters): up to that a name is a file of the
// staging folder, beyond it no file at all.
TEST(MediaLoading, NameLengthBoundaryIs255Bytes) {
    // "a" plus 127 two-byte é is 1 + 254 = 255 bytes in 128 characters. accented256 drops the "a"
    // and adds one more é: 254 + 2 = 256 bytes, still 128 characters.
    std::string accented255 = "a";
    std::string accented256;
    for (int i = 0; i < 127; ++i) {
        accented255 += "\xc3\xa9";  // two bytes each
    }
    accented256 = accented255.substr(1) + "\xc3\xa9";
    struct Case {
        std::string name;
        bool isFile;
    };
    // 251 or 252 m's plus ".mp4" are 255 and 256 bytes. Together with the accented pair, this
    // checks the limit in bytes on both sides.
    const Case cases[] = {
        {std::string(251, 'm') + ".mp4", true},
        {std::string(252, 'm') + ".mp4", false},
        {accented255, true},
        {accented256, false},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(c.name.size(), c.isFile ? 255u : 256u);
        ContainerHarness h;
        // A controller is set, so an overlong name is refused for its length rather than for
        // lacking a base.
        h.environment.controller = kController;
        auto container = h.make();
        const fs::path file = container->fileURL(MediaName(c.name));
        EXPECT_EQ(file.empty(), !c.isFile) << c.name.size();
        if (c.isFile) {
            EXPECT_EQ(file, container->stagingDirectoryURL() / c.name);
            writeFile(file, "m");
            ASSERT_TRUE(fs::exists(file));
        }
        Reports reports;
        // With downloads off, the staged file gives its file URL and an overlong name gives noURL.
        container->loadMedia(MediaName(c.name), LayerKind::imageFile, false, {},
                             reports.completion());
        ASSERT_EQ(reports.results.size(), 1u);
        EXPECT_EQ(describe(reports.results[0]), c.isFile ? "url:" + MediaURL::forFile(file).text
                                                         : "error:Media is not a valid URL.")
            << c.name.size();
    }
}

TEST(MediaLoading, RecordedOutcomeIsReportedAgainOnlyWithDownloadsOff) {
    ContainerHarness h;
    auto container = h.make();
    Reports first;
    // No controller yet, so a permitted download of a plain name records noURL.
    container->loadMedia(MediaName("movie.mp4"), LayerKind::videoFile, true, {},
                         first.completion());
    ASSERT_EQ(describe(first.results.at(0)), "error:Media is not a valid URL.");
    // The controller appears (without a change notification): the recorded noURL still answers
    // while downloads are off, and the next allowed load tries again.
    h.environment.controller = kController;
    Reports off;
    container->loadMedia(MediaName("movie.mp4"), LayerKind::videoFile, false, {}, off.completion());
    EXPECT_EQ(describe(off.results.at(0)), "error:Media is not a valid URL.");
    // downloadResult returns the recorded outcome for this name and kind.
    EXPECT_EQ(container->downloadResult(MediaName("movie.mp4"), LayerKind::videoFile),
              std::optional<MediaLoadResult>(MediaLoadError::noURL()));
}

TEST(MediaLoading, ChangedDownloadBaseForgetsRecordedOutcomes) {
    ContainerHarness h;
    auto container = h.make();
    // A null completion is accepted; the outcome is still recorded.
    container->loadMedia(MediaName("movie.mp4"), LayerKind::videoFile, true, {}, nullptr);
    ASSERT_EQ(container->recordedResultCount(), 1u);
    EXPECT_FALSE(container->remoteMediaBaseURL());

    // The same values again: nothing changes.
    h.center.post(kPlaybackMediaBaseDidChange, nullptr);
    EXPECT_EQ(container->recordedResultCount(), 1u);

    // A new controller address plus the source notification gives a base built from its address
    // and port, and the recorded outcomes are cleared.
    h.environment.controller = ControllerAddress{{10, 0, 0, 7}, 5353};
    h.center.post(kPlaybackQuorlinSourceDidChange, nullptr);
    EXPECT_EQ(container->remoteMediaBaseURL(), "http://10.0.0.7:5353/media/");
    EXPECT_EQ(container->recordedResultCount(), 0u);

    container->loadMedia(MediaName("movie.mp4"), LayerKind::videoFile, false, {}, nullptr);
    container->loadMedia(MediaName("rtsp://x/y"), LayerKind::videoStream, false, {}, nullptr);
    // Of the two loads only the stream's success is recorded. The movie, with downloads off and a
    // base known, is "not preloaded", which is not kept.
    ASSERT_EQ(container->recordedResultCount(), 1u);
    // Only the port changes, 5353 to 5354, yet that counts as a new base and clears the recorded
    // stream result too.
    h.environment.controller->port = 5354;  // a new sending port is a new base
    h.center.post(kPlaybackQuorlinSourceDidChange, nullptr);
    EXPECT_EQ(container->recordedResultCount(), 0u);
}

TEST(MediaLoading, FileUrlIsCopiedIntoStagingUnderItsCacheName) {
    ContainerHarness h;
    auto container = h.make();
    const fs::path source = h.root.path() / "show" / "intro.mov";
    writeFile(source, "intro-bytes");
    const std::string name = "file://" + source.string();
    Reports reports;
    // A file URL is copied into staging under a name that starts with "~cached~" and ends with "~"
    // plus the source file name.
    container->loadMedia(MediaName(name), LayerKind::videoFile, true, {}, reports.completion());
    ASSERT_EQ(reports.results.size(), 1u);
    const auto* url = std::get_if<MediaURL>(&reports.results[0]);
    // The result must be a URL that refers to a local file.
    ASSERT_TRUE(url && url->file);
    EXPECT_EQ(url->file->parent_path(), container->stagingDirectoryURL());
    EXPECT_TRUE(url->file->filename().string().starts_with("~cached~"));
    EXPECT_TRUE(url->file->filename().string().ends_with("~intro.mov"));
    EXPECT_EQ(testing::readFile(*url->file), "intro-bytes");
    // The check finds it now without copying again.
    EXPECT_EQ(container->loadMediaForCheck(MediaName(name), LayerKind::videoFile), *url);
}

TEST(MediaLoading, FileUrlOfSomethingOtherThanARegularFileFailsWithoutCopying) {
    ContainerHarness h;
    auto container = h.make();
    const fs::path fifo = h.root.path() / "pipe.mov";
    // mkfifo returns 0 on success, giving a named pipe that is no regular file.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A pipe, an endless device, a name with a percent-encoded NUL byte and a folder are each
    // refused at the copy step.
    for (const std::string& name :
         {"file://" + fifo.string(), std::string("file:///dev/zero"),
          std::string("file:///etc/hostname%00.png"), "file://" + h.root.path().string()}) {
        Reports reports;
        container->loadMedia(MediaName(name), LayerKind::videoFile, true, {}, reports.completion());
        // The copy is refused, and the failure is the copy's.
        ASSERT_TRUE(h.runUntil([&] { return !reports.results.empty(); })) << name;
        EXPECT_EQ(describe(reports.results[0]), "error:Loading media failed.") << name;
    }
    // The staging folder stays empty, so nothing partial was left behind.
    EXPECT_TRUE(fs::is_empty(container->stagingDirectoryURL()));
}

// Only the file's own failure says why it cannot be had; nothing is handed to the download
// client, which would only call the file URL unsupported.
TEST(MediaLoading, AMissingLocalFileFailsAtOnceSayingItWasNotFound) {
    ContainerHarness h;
    auto container = h.make();
    const std::string name = "file://" + (h.root.path() / "show" / "gone.mov").string();
    base::ScopedLogCapture log;
    Reports reports;
    const auto progress =
        container->loadMedia(MediaName(name), LayerKind::videoFile, true, {}, reports.completion());
    // The missing file answers at once with no progress.
    EXPECT_FALSE(progress);
    ASSERT_EQ(reports.results.size(), 1u);
    const auto& error = std::get<MediaLoadError>(reports.results[0]);
    EXPECT_EQ(error.kind, MediaLoadError::Case::failedDownload);
    EXPECT_EQ(error.failureReason(), "No such file or directory");
    // The trace carries the file URL and the system's reason text.
    EXPECT_EQ(log.traces(), (std::vector<std::string>{"Unable to copy local file " + name +
                                                      ": No such file or directory."}));
    // Recorded like any failed download.
    std::vector<MediaLoadResult> again;
    container->loadMedia(MediaName(name), LayerKind::videoFile, false, {},
                         [&](const MediaLoadResult& r) { again.push_back(r); });
    ASSERT_EQ(again.size(), 1u);
    // With downloads off the second load answers with the recorded failure, equal to the first.
    EXPECT_EQ(again[0], reports.results[0]);
}

TEST(MediaLoading, StagingFolderThatCannotBeMadeIsAPreparationFailure) {
    ContainerHarness h;
    // A plain file where the caches folder should be keeps the staging folder from being made. The
    // controller makes the name downloadable, so preparation is reached.
    writeFile(h.caches, "a file where the caches folder should be");
    h.environment.controller = kController;
    auto container = h.make();
    Reports reports;
    container->loadMedia(MediaName("movie.mp4"), LayerKind::videoFile, true, {},
                         reports.completion());
    ASSERT_EQ(reports.results.size(), 1u);
    const auto& error = std::get<MediaLoadError>(reports.results[0]);
    EXPECT_EQ(error.kind, MediaLoadError::Case::failedPrepartion);
    EXPECT_TRUE(error.failureReason().has_value());
}

TEST(MediaLoading, LayerReceivesTheResultBeforeTheCompletion) {
    ContainerHarness h;
    auto container = h.make();
    auto layer = model::Layer::make("L1", {}, {}, std::nullopt, {});
    std::vector<std::string> order;
    container->loadMedia(MediaName("movie.mp4"), LayerKind::videoFile, true, {}, layer,
                         [&](const MediaLoadResult&) {
                             // The completion reads the layer's error at call time; seeing it
                             // proves the layer was updated first.
                             order.push_back(layer->loadError() ? "error seen" : "no error");
                         });
    EXPECT_EQ(order, std::vector<std::string>{"error seen"});
    EXPECT_FALSE(layer->isLoaded());
    EXPECT_EQ(layer->loadError(), MediaLoadError::noURL());

    writeFile(container->stagingDirectoryURL() / "movie.mp4", "m");
    // Once the file is staged, the same layer is marked loaded and its earlier error is cleared.
    container->loadMedia(MediaName("movie.mp4"), LayerKind::videoFile, true, {}, layer, nullptr);
    EXPECT_TRUE(layer->isLoaded());
    EXPECT_FALSE(layer->loadError());
}

// Names a controller could send to reach outside the staging folder. Each is refused, and the
// temporary tree afterwards holds only what the test made itself.
TEST(MediaLoading, HostileNamesNeitherCreateNorReadAnythingOutsideStaging) {
    ContainerHarness h;
    h.environment.controller = kController;
    auto container = h.make();
    // Decoys sit where traversal or nested names would lead, so a wrong read would find real files
    // and a wrong write would change the tree.
    writeFile(h.caches / "x", "outside");                               // what "../x" would reach
    writeFile(container->stagingDirectoryURL() / "a" / "b", "nested");  // what "a/b" would reach
    const auto before = h.root.tree();

    // Parent traversal, an absolute path, a nested path that does exist in staging, the dot names,
    // an empty name, an embedded NUL kept by the explicit length 3, a 300-byte name and deep
    // traversal.
    const std::string hostile[] = {
        "../x",
        "/etc/passwd",
        "a/b",
        "..",
        ".",
        "",
        std::string("a\0b", 3),
        std::string(300, 'x'),
        "../../../../../../tmp/evil",
    };
    // Every hostile name is tried for both kinds and both download settings, and each time it
    // answers noURL synchronously.
    for (const std::string& name : hostile) {
        for (const LayerKind kind : {LayerKind::videoFile, LayerKind::imageFile}) {
            for (const bool allow : {true, false}) {
                Reports reports;
                const auto progress =
                    container->loadMedia(MediaName(name), kind, allow, {}, reports.completion());
                EXPECT_EQ(progress, nullptr) << name;
                ASSERT_EQ(reports.results.size(), 1u) << name;
                EXPECT_EQ(reports.results[0], MediaLoadResult(MediaLoadError::noURL())) << name;
            }
        }
        // The same names are also refused by fileURL, by the check load and by image requests,
        // which answer null.
        EXPECT_EQ(container->fileURL(MediaName(name)), fs::path()) << name;
        EXPECT_FALSE(container->loadMediaForCheck(MediaName(name), LayerKind::videoFile)) << name;
        bool answered = false;
        container->requestImageMedia(MediaName(name), [&](std::shared_ptr<ImageMedia> media) {
            EXPECT_EQ(media, nullptr);
            answered = true;
        });
        ASSERT_TRUE(h.runUntil([&] { return answered; })) << name;
    }
    // The tree matches the snapshot, so nothing was created, moved or copied.
    EXPECT_EQ(h.root.tree(), before);
}

}  // namespace
}  // namespace tolvane::media
