/*
 * Drives MediaContainer downloads against a loopback HTTP server whose replies come from route.
 * The fixture points the controller address at that server, so a plain name such as "clip.mov" is
 * requested as "/media/clip.mov". start registers a load whose callback appends to a shared result
 * list, and finish turns the harness's main queue until a result arrives. The tests check what
 * lands in the staging folder, the traces, the error kinds and reasons, and the server's recorded
 * paths.
 */
#include <gtest/gtest.h>

#include "base/Log.h"
#include "media/container/CacheName.h"
#include "media/container/ContainerHarness.h"
#include "media/container/LoopbackHttpServer.h"

namespace tolvane::media {
namespace {
namespace fs = std::filesystem;
using model::LayerKind;
using model::MediaLoadError;
using model::MediaLoadResult;
using model::MediaName;
using model::MediaURL;
using testing::ContainerHarness;
using testing::LoopbackHttpServer;
using Reply = LoopbackHttpServer::Reply;

// The body is 20 bytes, the length the "100", "+20" and "20abc" announcements are measured
// against.
const std::string kBody = "0123456789abcdefghij";

// The fields are status, body, extra headers, reply mode and Content-Length text. Judging by
// until-close and chunked, an empty text means the reply announces no length.
Reply route(const std::string& path) {
    if (path == "/media/clip.mov" || path == "/x/intro.png" || path == "/media/target.mov") {
        return {200, kBody, {}, Reply::Mode::complete, std::nullopt};
    }
    if (path == "/media/partial.mov") {
        // A 206 reply with the whole body still counts as a failed download, as the failure cases
        // show.
        return {206, kBody, {}, Reply::Mode::complete, std::nullopt};
    }
    if (path == "/media/short.mov") {
        // It announces 100 bytes but sends only 20.
        return {200, kBody, {}, Reply::Mode::complete, "100"};
    }
    // Lengths that are no number; the first two the HTTP library reads as 1 and 0.
    for (const char* length : {"1e2", "0x14", "twenty", "+20", "20abc"}) {
        if (path == std::string("/media/length-") + length + ".mov") {
            return {200, kBody, {}, Reply::Mode::complete, length};
        }
    }
    if (path == "/media/until-close.mov") {
        return {200, kBody, {}, Reply::Mode::complete, ""};
    }
    if (path == "/media/chunked.mov") {
        // The framing gives the length; a stray Content-Length beside it does not count.
        return {200,
                "a\r\n0123456789\r\na\r\nabcdefghij\r\n0\r\n\r\n",
                {{"Transfer-Encoding", "chunked"}, {"Content-Length", "7"}},
                Reply::Mode::complete,
                ""};
    }
    if (path == "/media/slow.mov") {
        return {200, kBody, {}, Reply::Mode::stall, std::nullopt};
    }
    if (path == "/media/to-file.mov") {
        // The redirect to a file URL must be refused.
        return {302, "", {{"Location", "file:///etc/passwd"}}, Reply::Mode::complete, std::nullopt};
    }
    if (path == "/media/to-http.mov") {
        return {302, "", {{"Location", "/media/target.mov"}}, Reply::Mode::complete, std::nullopt};
    }
    if (path.starts_with("/media/gated")) {
        // Each gated reply echoes its own path as the body, so a test can match each result to its
        // request.
        return {200, path, {}, Reply::Mode::gated, std::nullopt};
    }
    // Any other path, for example /media/missing.mov, gets 404.
    return {404, "not found", {}, Reply::Mode::complete, std::nullopt};
}

class Downloads : public ::testing::Test {
  protected:
    Downloads() : server(route) {
        h.environment.controller = ControllerAddress{{127, 0, 0, 1}, server.port()};
        container = h.make();
    }

    struct Load {
        std::vector<MediaLoadResult> results;
        std::shared_ptr<DownloadProgress> progress;
    };
    // The callback holds the Load through a shared_ptr, so results still land after the caller's
    // copy is gone. Without on, the fixture's container is used.
    std::shared_ptr<Load> start(const std::string& name, double timeout = kNoTransferTimeout,
                                const std::shared_ptr<MediaContainer>& on = nullptr) {
        auto load = std::make_shared<Load>();
        DownloadSettings settings;
        settings.transferTimeout = timeout;
        load->progress =
            (on ? on : container)
                ->loadMedia(MediaName(name), LayerKind::videoFile, true, settings,
                            [load](const MediaLoadResult& r) { load->results.push_back(r); });
        return load;
    }
    bool finish(const Load& load) {
        // This returns false only if the harness's 30-second guard runs out.
        return h.runUntil([&] { return !load.results.empty(); });
    }
    // The staging folder's entries; a failed or cancelled download leaves nothing behind.
    std::vector<std::string> staging() {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(container->stagingDirectoryURL())) {
            out.push_back(e.path().filename().string());
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    static MediaLoadError::Case errorCase(const MediaLoadResult& r) {
        // std::get throws if the result is a URL, which fails the test instead of reading a wrong
        // case.
        return std::get<MediaLoadError>(r).kind;
    }

    // Members are destroyed in reverse order: container, then server, then harness, with log last,
    // so the capture lasts through the harness draining its queue.
    base::ScopedLogCapture log;
    ContainerHarness h;
    LoopbackHttpServer server;
    std::shared_ptr<MediaContainer> container;
};

TEST_F(Downloads, Status200IsMovedIntoPlaceAndRecorded) {
    auto load = start("clip.mov");
    ASSERT_NE(load->progress, nullptr);
    ASSERT_TRUE(finish(*load));
    ASSERT_EQ(load->results.size(), 1u);
    const auto& url = std::get<MediaURL>(load->results[0]);
    EXPECT_EQ(url.file, container->stagingDirectoryURL() / "clip.mov");
    EXPECT_EQ(testing::readFile(*url.file), kBody);
    EXPECT_EQ(staging(), std::vector<std::string>{"clip.mov"});
    // A successful transfer leaves its progress at exactly 1.0.
    EXPECT_EQ(load->progress->fractionCompleted(), 1.0);
    EXPECT_EQ(server.paths(), std::vector<std::string>{"/media/clip.mov"});
    const auto traces = log.traces();
    EXPECT_EQ(traces.at(0), "loading: " + server.url("/media/clip.mov"));
    EXPECT_EQ(traces.at(1), "moving to " + url.file->string());
    // Found in place from now on, without the network.
    EXPECT_EQ(container->loadMediaForCheck(MediaName("clip.mov"), LayerKind::videoFile), url);
}

TEST_F(Downloads, UrlNamedMediumIsKeptUnderItsCacheName) {
    auto load = start(server.url("/x/intro.png"));
    ASSERT_TRUE(finish(*load));
    const auto& url = std::get<MediaURL>(load->results.at(0));
    // A URL-named medium's file name is cacheName of the parsed URL, not the URL's last path part.
    EXPECT_EQ(url.file->filename().string(),
              cacheName(*UrlText::parse(server.url("/x/intro.png"))));
}

// A reply other than 200 carries no transfer error; its status is why the medium is missing.
TEST_F(Downloads, AReplyOtherThan200IsTheReasonOfTheFailure) {
    auto load = start("missing.mov");
    ASSERT_TRUE(finish(*load));
    const auto& error = std::get<MediaLoadError>(load->results.at(0));
    EXPECT_EQ(error.kind, MediaLoadError::Case::failedDownload);
    EXPECT_EQ(error.failureReason(), "HTTP status 404");
}

TEST_F(Downloads, FailuresLeaveNothingBehindAndAreRecorded) {
    struct Case {
        const char* name;
        std::string path;
    };
    const Case cases[] = {{"missing.mov", "/media/missing.mov"},
                          {"partial.mov", "/media/partial.mov"},
                          {"to-file.mov", "/media/to-file.mov"},  // redirect to a file URL refused
                          // A body shorter than announced, or a length that is no number, is
                          // no complete file.
                          {"short.mov", "/media/short.mov"},
                          {"length-1e2.mov", "/media/length-1e2.mov"},
                          {"length-0x14.mov", "/media/length-0x14.mov"},
                          {"length-twenty.mov", "/media/length-twenty.mov"},
                          {"length-+20.mov", "/media/length-+20.mov"},
                          {"length-20abc.mov", "/media/length-20abc.mov"}};
    for (const Case& c : cases) {
        auto load = start(c.name);
        ASSERT_TRUE(finish(*load)) << c.name;
        ASSERT_EQ(load->results.size(), 1u) << c.name;
        ASSERT_TRUE(std::holds_alternative<MediaLoadError>(load->results[0])) << c.name;
        EXPECT_EQ(errorCase(load->results[0]), MediaLoadError::Case::failedDownload) << c.name;
        EXPECT_TRUE(staging().empty()) << c.name;
        // For each case, the newest trace must begin with "Unable to download" and the full URL
        // requested.
        EXPECT_TRUE(log.traces().back().starts_with("Unable to download " + server.url(c.path)))
            << log.traces().back();
    }
    // With downloads off the recorded failure answers again without the network; with them on
    // the medium is tried again.
    const auto requests = server.paths().size();
    std::vector<MediaLoadResult> again;
    // With downloads off, the answer comes back inside the call, with no turn of the queue, and
    // the request count is unchanged.
    container->loadMedia(MediaName("missing.mov"), LayerKind::videoFile, false, {},
                         [&](const MediaLoadResult& r) { again.push_back(r); });
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(errorCase(again[0]), MediaLoadError::Case::failedDownload);
    EXPECT_EQ(server.paths().size(), requests);
    ASSERT_TRUE(finish(*start("missing.mov")));
    // With downloads on, the recorded failure does not stop a new attempt; exactly one more
    // request reaches the server.
    EXPECT_EQ(server.paths().size(), requests + 1);
}

TEST_F(Downloads, RedirectsAndBodiesWithoutALengthArriveWhole) {
    for (const char* name : {"to-http.mov", "until-close.mov", "chunked.mov"}) {
        auto load = start(name);
        ASSERT_TRUE(finish(*load)) << name;
        ASSERT_TRUE(std::holds_alternative<MediaURL>(load->results.at(0))) << name;
        EXPECT_EQ(testing::readFile(*std::get<MediaURL>(load->results.at(0)).file), kBody) << name;
    }
}

TEST_F(Downloads, IdleTransferTimesOut) {
    // extraTimeout is zeroed, so only the one-second transfer timeout applies to the stalled
    // reply.
    h.extraTimeout = 0;
    auto load = start("slow.mov", 1.0);
    ASSERT_TRUE(finish(*load));
    const auto& error = std::get<MediaLoadError>(load->results.at(0));
    EXPECT_EQ(error.kind, MediaLoadError::Case::failedDownload);
    EXPECT_EQ(error.failureReason(), "The request timed out.");
    EXPECT_TRUE(staging().empty());
}

TEST_F(Downloads, ClearingTheMemoryCachesCancelsAndReportsOnce) {
    auto load = start("slow.mov");
    // The test waits until the server holds the stalled request, so the clear happens
    // mid-transfer.
    ASSERT_TRUE(server.waitForStalled(1));
    container->clearMemoryCaches();
    ASSERT_TRUE(finish(*load));
    // Let every other piece of work that could report run too.
    h.queue.runUntilIdle();
    EXPECT_EQ(load->results.size(), 1u);
    EXPECT_EQ(errorCase(load->results.at(0)), MediaLoadError::Case::failedDownload);
    EXPECT_TRUE(staging().empty());
}

TEST_F(Downloads, SecondDownloadReplacesTheTaskAndBothReport) {
    auto first = start("gated-1.mov");
    auto second = start("gated-2.mov");
    // Both requests wait at the gate before it opens, so the second started while the first was
    // still running.
    ASSERT_TRUE(server.waitForGated(2));
    server.openGate();
    ASSERT_TRUE(h.runUntil([&] { return !first->results.empty() && !second->results.empty(); }));
    EXPECT_EQ(testing::readFile(*std::get<MediaURL>(first->results.at(0)).file),
              "/media/gated-1.mov");
    EXPECT_EQ(testing::readFile(*std::get<MediaURL>(second->results.at(0)).file),
              "/media/gated-2.mov");
    // Cancelling cancels the newest task only; both have ended anyway.
    container->cancelDownloadTask();
}

TEST_F(Downloads, CancellingALoadsProgressEndsThatDownloadOnly) {
    auto first = start("gated-1.mov");
    auto second = start("gated-2.mov");
    ASSERT_TRUE(server.waitForGated(2));
    // Only the first load's own progress is cancelled; the second is still waiting at the gate.
    first->progress->cancel();
    ASSERT_TRUE(finish(*first));
    server.openGate();
    ASSERT_TRUE(finish(*second));
    const auto& error = std::get<MediaLoadError>(first->results.at(0));
    EXPECT_EQ(error.kind, MediaLoadError::Case::failedDownload);
    EXPECT_EQ(error.failureReason(), "cancelled");
    EXPECT_EQ(testing::readFile(*std::get<MediaURL>(second->results.at(0)).file),
              "/media/gated-2.mov");
    // The cancelled load left no file; only the second's finished download is in the staging
    // folder.
    EXPECT_EQ(staging(), (std::vector<std::string>{"gated-2.mov"}));
}

TEST_F(Downloads, TwoOutputsDownloadAtOnce) {
    auto other = h.make();
    auto first = start("gated-a.mov");
    // The second load runs on another container of the same persistent policy, so both files land
    // in the one staging folder that staging() lists.
    auto second = start("gated-b.mov", kNoTransferTimeout, other);
    // Both requests are at the server at the same time.
    ASSERT_TRUE(server.waitForGated(2));
    server.openGate();
    ASSERT_TRUE(h.runUntil([&] { return !first->results.empty() && !second->results.empty(); }));
    EXPECT_EQ(first->results.size(), 1u);
    EXPECT_EQ(second->results.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<MediaURL>(first->results[0]));
    EXPECT_TRUE(std::holds_alternative<MediaURL>(second->results[0]));
    EXPECT_EQ(staging(), (std::vector<std::string>{"gated-a.mov", "gated-b.mov"}));
}

}  // namespace
}  // namespace tolvane::media
