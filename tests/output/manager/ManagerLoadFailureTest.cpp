// What the error log and the controller learn of media that cannot be had or cannot be shown.
#include <fstream>
#include <iterator>

#include "ManagerFixture.h"
#include "base/Log.h"
#include "media/player/Fixtures.h"
#include "model/Layer.h"
#include "playback/FrameSourceAVQueue.h"

namespace tolvane::output::testing {
namespace {

std::vector<std::string> linesWith(const std::vector<std::string>& lines, const std::string& part) {
    std::vector<std::string> found;
    for (const auto& line : lines) {
        if (line.find(part) != std::string::npos) {
            found.push_back(line);
        }
    }
    return found;
}

class LoadFailureTest : public ManagerTest {
  protected:
    // A second's worth of refreshes of `m`'s output, as its display link gives them; the
    // frames that came.
    int play(PlaybackManager& m, double seconds) {
        int frames = 0;
        for (int refresh = 0; refresh < static_cast<int>(seconds * 60); ++refresh) {
            queue.advanceBy(1.0 / 60);
            if (m.compositionFrameSource()->aquireNextFrame(queue.clock().now())) {
                ++frames;
            }
            m.compositionFrameSource()->vsync(queue.clock().now());
        }
        return frames;
    }
};

// Whether the medium never arrived or arrived and cannot be decoded, the line names the
// medium, the output and the reason, once per failure.
TEST_F(LoadFailureTest, EveryFailureIsLoggedWithItsMediumItsOutputAndItsReason) {
    const std::string clip = fileBytes(media::testing::counterClip1s());
    ASSERT_GT(clip.size(), 1000u);
    loader->contents = {{"empty.mov", ""}, {"cut.mov", clip.substr(0, 300)}, {"good.mov", clip}};
    loader->failing = {"gone.mov"};
    base::ScopedLogCapture log;
    auto m = makeManager(showRecord({{"s1", {{"a", clipLayer("gone.mov", "Gone")}}},
                                     {"s2", {{"b", clipLayer("empty.mov", "Empty")}}},
                                     {"s3", {{"c", clipLayer("cut.mov", "Cut")}}},
                                     {"s4", {{"d", clipLayer("good.mov", "Good")}}}}),
                         1);
    queue.runUntilIdle();
    for (const std::int64_t slide : {1, 2, 3, 4, 2, 3}) {
        m->goToSlide(slide, false, std::nullopt);
        play(*m, 0.5);
    }
    queue.runUntilIdle();

    const auto lines = linesWith(log.errors(), ".fileTransfer: ");
    EXPECT_EQ(linesWith(lines, "\"gone.mov\""),
              (std::vector<std::string>{"*** ERROR .fileTransfer: Loading media failed. Medium "
                                        "\"gone.mov\" on output Mac#2: refused"}));
    for (const char* medium : {"\"empty.mov\"", "\"cut.mov\""}) {
        SCOPED_TRACE(medium);
        const auto found = linesWith(lines, medium);
        ASSERT_EQ(found.size(), 1u) << ::testing::PrintToString(lines);
        EXPECT_TRUE(found[0].starts_with(std::string("*** ERROR .fileTransfer: Decoding media "
                                                     "failed. Medium ") +
                                         medium + " on output Mac#2: " + model::kUndecodableClip +
                                         ": "))
            << found[0];
    }
    EXPECT_TRUE(linesWith(lines, "good.mov").empty());
}

// A clip whose second half is noise plays up to there and fails its player, again after every
// rebuild. After a few rebuilds it is given up: its layer fails with the decoder's reason, the
// controller sees it among the load failures, the log names it once, and the output stops
// rebuilding. The controller sending the show again tries it afresh.
TEST_F(LoadFailureTest, AClipThatFailsAfterEveryRebuildIsGivenUpAndReportedWithItsReason) {
    const std::string broken = media::testing::overwrittenCopy(media::testing::faststartClip3s(),
                                                               "noise-from-the-middle.mov", 0.5, 0);
    loader->contents = {{"broken.mov", fileBytes(broken)}};
    base::ScopedLogCapture log;
    auto m = makeManager(showRecord({{"s1", {{"a", clipLayer("broken.mov", "Broken Clip")}}}}));
    queue.runUntilIdle();
    m->setDisplayController(display);

    const auto brokenLayer = [&] { return m->loadingList().at(0); };
    int rebuilds = 0;
    int frames = 0;
    auto root = m->compositionFrameSource();
    for (int second = 0; second < 120 && !brokenLayer()->loadError(); ++second) {
        frames += play(*m, 1);
        if (m->compositionFrameSource() != root) {
            root = m->compositionFrameSource();
            ++rebuilds;
        }
    }
    EXPECT_GT(frames, 30) << "the clip's first half did not play";
    const auto error = brokenLayer()->loadError();
    ASSERT_TRUE(error) << "never given up after " << rebuilds << " rebuilds";
    EXPECT_EQ(error->kind, model::MediaLoadError::Case::failedDecode);
    const std::string reason = error->failureReason().value_or("");
    EXPECT_TRUE(reason.starts_with(std::string(model::kUndecodableClip) + ": ")) << reason;
    EXPECT_NE(reason.find("decoding failed"), std::string::npos) << reason;
    EXPECT_EQ(m->screenInfo(OutputSequencing{}).loadFailures,
              (std::vector<std::string>{"Broken Clip"}));
    EXPECT_EQ(linesWith(log.errors(), ".fileTransfer: "),
              (std::vector<std::string>{"*** ERROR .fileTransfer: Decoding media failed. Medium "
                                        "\"broken.mov\" on output Mac: " +
                                        reason}));

    // Given up: no more stalls, no more rebuilds, and it stays reported.
    play(*m, 1);
    const auto givenUpRoot = m->compositionFrameSource();
    const auto stalls = linesWith(log.traces(), std::string(kPipelineStalledLine)).size();
    play(*m, 30);
    EXPECT_EQ(m->compositionFrameSource(), givenUpRoot);
    EXPECT_EQ(linesWith(log.traces(), std::string(kPipelineStalledLine)).size(), stalls);
    EXPECT_EQ(m->screenInfo(OutputSequencing{}).loadFailures,
              (std::vector<std::string>{"Broken Clip"}));
    EXPECT_EQ(linesWith(log.errors(), ".fileTransfer: ").size(), 1u);

    state::GScreenState resent;
    resent.compstate = m->composition()->state();
    m->apply(resent, false);
    EXPECT_FALSE(brokenLayer()->loadError());
    EXPECT_TRUE(m->screenInfo(OutputSequencing{}).loadFailures->empty());
}

// A clip whose middle is damaged so that it plays on at a few pictures a second: the log names
// it once, with its reason, and the controller sees it among the load failures, while the
// output goes on showing what can be decoded, without a rebuild. Looping, the clip is found
// damaged again at every play, and still logged once.
TEST_F(LoadFailureTest, AClipThatKeepsLosingPicturesIsLoggedOnceAndReportedWhileItPlaysOn) {
    loader->contents = {{"damaged.mov", fileBytes(media::testing::keyframesOnlyBetween(1.5, 5))}};
    model::LayerState looping = clipLayer("damaged.mov", "Damaged Clip");
    looping.end = model::LayerEnding::loop;
    base::ScopedLogCapture log;
    auto m = makeManager(showRecord({{"s1", {{"a", looping}}}}));
    queue.runUntilIdle();
    m->setDisplayController(display);
    const auto root = m->compositionFrameSource();
    const auto lines = [&] { return linesWith(log.errors(), ".fileTransfer: "); };
    for (int second = 0; second < 60 && lines().empty(); ++second) {
        play(*m, 1);
    }

    ASSERT_EQ(lines().size(), 1u);
    const std::string start = std::string("*** ERROR .fileTransfer: Decoding media failed. ") +
                              "Medium \"damaged.mov\" on output Mac: " + model::kUndecodableClip +
                              ": Video decoding lost ";
    EXPECT_TRUE(lines()[0].starts_with(start)) << lines()[0];
    EXPECT_NE(lines()[0].find(" pictures from "), std::string::npos) << lines()[0];
    EXPECT_EQ(m->screenInfo(OutputSequencing{}).loadFailures,
              (std::vector<std::string>{"Damaged Clip"}));

    // Two more plays of the clip: shown at its few pictures a second where damaged, never
    // rebuilt, never logged again, still reported.
    const int frames = play(*m, 12);
    EXPECT_GT(frames, 2 * 60) << "the clip stopped playing";
    EXPECT_EQ(m->compositionFrameSource(), root);
    EXPECT_TRUE(linesWith(log.traces(), std::string(kPipelineStalledLine)).empty());
    EXPECT_EQ(lines().size(), 1u);
    EXPECT_FALSE(m->loadingList().at(0)->loadError());
    EXPECT_EQ(m->screenInfo(OutputSequencing{}).loadFailures,
              (std::vector<std::string>{"Damaged Clip"}));
}

// Clips that lose a few pictures, or only at their start, play without a word.
TEST_F(LoadFailureTest, AWholeClipOneDamagedPictureAndASlowStartAreNotReported) {
    struct Case {
        const char* what;
        std::string clip;
    };
    const Case cases[] = {
        {"whole", media::testing::counterClip6s()},
        {"one damaged picture", media::testing::keyframesOnlyBetween(2.1, 2.13)},
        {"slow start", media::testing::keyframesOnlyBetween(0, 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        loader->contents = {{"clip.mov", fileBytes(c.clip)}};
        base::ScopedLogCapture log;
        auto m = makeManager(showRecord({{"s1", {{"a", clipLayer("clip.mov", "Clip")}}}}));
        queue.runUntilIdle();
        m->setDisplayController(display);
        EXPECT_GT(play(*m, 8), 140);
        queue.runUntilIdle();
        EXPECT_TRUE(linesWith(log.errors(), ".fileTransfer: ").empty())
            << ::testing::PrintToString(log.errors());
        EXPECT_TRUE(m->screenInfo(OutputSequencing{}).loadFailures->empty());
    }
}

// A stall of a clip that another output plays, or of an item no layer made, rebuilds this
// output as before and gives nothing up here.
TEST_F(LoadFailureTest, StallsOfClipsThisOutputDoesNotPlayGiveNothingUp) {
    auto m = makeManager(pictureShow(1));
    queue.runUntilIdle();
    base::ScopedLogCapture log;
    static const char clip = 0;
    for (int stall = 0; stall < 8; ++stall) {
        playback::PipelineStall elsewhere{
            model::MediaKey::videoFile(model::MediaName("other.mov"), 0, 0),
            "Video decoding failed"};
        base::NotificationCenter::defaultCenter().post(
            std::string(playback::kFrameSourceAVQueuePipelineStalled), &clip, std::move(elsewhere));
        queue.advanceBy(60);
    }
    EXPECT_EQ(linesWith(log.traces(), std::string(kPipelineStalledLine)).size(), 8u);
    EXPECT_TRUE(linesWith(log.errors(), ".fileTransfer: ").empty());
    EXPECT_TRUE(m->screenInfo(OutputSequencing{}).loadFailures->empty());
}

}  // namespace
}  // namespace tolvane::output::testing
