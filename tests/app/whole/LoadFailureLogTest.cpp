// Media the player is given that cannot be had or cannot be shown: the waiting screen and the
// error log say which medium, on which output, and why.
#include <QTest>
#include <algorithm>
#include <iterator>
#include <string_view>

#include "WholeProgram.h"
#include "app/browser/MediaExplorerViewController.h"
#include "base/Log.h"
#include "media/player/Fixtures.h"
#include "playback/FrameSourcePlayer.h"

namespace tolvane::app::testing {
namespace {

// Long enough for a clip that breaks after it started to play up to the break and be rebuilt
// a few times on a busy machine.
constexpr int kGivingUpMilliseconds = 180'000;

std::vector<std::string> linesWith(const std::vector<std::string>& lines, std::string_view part) {
    std::vector<std::string> found;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(found),
                 [&](const std::string& line) { return line.find(part) != std::string::npos; });
    return found;
}

std::vector<std::string> fileTransferLines(const base::ScopedLogCapture& log, const QString& url) {
    return linesWith(linesWith(log.errors(), ".fileTransfer: "),
                     "Medium \"" + url.toStdString() + "\"");
}

std::string decodingFailureStart(const QString& url) {
    return "*** ERROR .fileTransfer: Decoding media failed. Medium \"" + url.toStdString() +
           "\" on output Mac: " + model::kUndecodableClip + ": ";
}

class LoadFailureLog : public WholeProgram {
  protected:
    // Plays `url` as the only slide, as the media browser does; true once its error-log line
    // came.
    bool openAndWaitForItsLine(const QString& url, int milliseconds = waitMilliseconds) {
        return open(url) &&
               QTest::qWaitFor([&] { return !fileTransferLines(log, url).empty(); }, milliseconds);
    }
    static bool open(const QString& url) {
        pressOnPlayer(Qt::Key_O, Qt::ControlModifier);
        auto* browser = shown<MediaExplorerViewController>();
        if (browser == nullptr) {
            ADD_FAILURE() << "no media browser";
            return false;
        }
        browser->openURLString(url);
        return true;
    }
    // True once the show's clip has played through its end `times` times: its time went back
    // from past `past` seconds to its start.
    static bool playedThrough(int times, double past, int milliseconds) {
        double latest = 0;
        int ends = 0;
        return QTest::qWaitFor(
            [&] {
                if (front() == nullptr || !manager().compositionFrameSource()) {
                    return false;
                }
                const auto now = manager().compositionFrameSource()->currentTime();
                if (now && *now < 1 && latest > past) {
                    ++ends;
                }
                latest = now.value_or(latest);
                return ends >= times;
            },
            milliseconds);
    }
    // Plays `url`, a 6 s clip cut at 40 %: logged once with where its data ends, reported.
    void expectLoggedCutAt2Of6(const QString& url) {
        EXPECT_TRUE(openAndWaitForItsLine(url)) << describeShow();
        const auto lines = fileTransferLines(log, url);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(lines[0].starts_with(decodingFailureStart(url) + "Its data ends at 2."))
            << lines[0];
        EXPECT_NE(lines[0].find(" of its 6.0 s: the file is cut short"), std::string::npos)
            << lines[0];
        EXPECT_EQ(manager().screenInfo(output::OutputSequencing{}).loadFailures->size(), 1u);
    }
    static bool waitingScreenSays(const std::string& text) {
        return QTest::qWaitFor(
            [&] {
                return front()->controller().overlays().loadErrorText().find(text) !=
                       std::string::npos;
            },
            waitMilliseconds);
    }

    base::ScopedLogCapture log;
};

TEST_F(LoadFailureLog, AMissingOrEmptyClipIsLoggedWithItsMediumItsOutputAndItsReason) {
    const QString missing = QUrl::fromLocalFile(home.filePath("gone.mov")).toString();
    const QString emptyFile = home.filePath("empty.mov");
    {
        QFile out(emptyFile);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    }
    const QString empty = QUrl::fromLocalFile(emptyFile).toString();
    const int status = runProgram([&] {
        // Not found: said so, not hidden behind a download that cannot speak file URLs.
        EXPECT_TRUE(openAndWaitForItsLine(missing)) << describeShow();
        EXPECT_EQ(fileTransferLines(log, missing),
                  (std::vector<std::string>{
                      "*** ERROR .fileTransfer: Loading media failed. Medium \"" +
                      missing.toStdString() + "\" on output Mac: No such file or directory"}));
        EXPECT_TRUE(waitingScreenSays("Loading media failed. No such file or directory"))
            << front()->controller().overlays().loadErrorText();

        // At hand but nothing in it: a decoding failure, logged like any other.
        EXPECT_TRUE(openAndWaitForItsLine(empty)) << describeShow();
        const auto lines = fileTransferLines(log, empty);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(lines[0].starts_with(decodingFailureStart(empty))) << lines[0];
        EXPECT_TRUE(waitingScreenSays("Decoding media failed."))
            << front()->controller().overlays().loadErrorText();
    });
    EXPECT_EQ(status, 0);
}

// Noise over the clip from a quarter of its bytes on: each time it plays it shows its start,
// then its player fails and the output is rebuilt. After a few rebuilds it is given up and
// reported with the decoder's reason instead of being rebuilt for ever.
TEST_F(LoadFailureLog, AClipThatBreaksAfterItStartedIsGivenUpAndReportedWithItsReason) {
    const std::string broken = media::testing::overwrittenCopy(media::testing::faststartClip3s(),
                                                               "broken-early.mov", 0.25, 0);
    const QString url = QUrl::fromLocalFile(QString::fromStdString(broken)).toString();
    const auto rebuilds = [&] { return linesWith(log.traces(), output::kPipelineStalledLine); };
    const int status = runProgram([&] {
        EXPECT_TRUE(openAndWaitForItsLine(url, kGivingUpMilliseconds))
            << describeShow() << "; rebuilds " << rebuilds().size();
        const auto lines = fileTransferLines(log, url);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(lines[0].starts_with(decodingFailureStart(url))) << lines[0];
        EXPECT_NE(lines[0].find("decoding failed"), std::string::npos) << lines[0];
        const std::size_t stalls = rebuilds().size();
        EXPECT_GE(stalls, 2u);

        // Reported to the controller and on the waiting screen, and no longer rebuilt.
        EXPECT_TRUE(waitingScreenSays("Decoding media failed."))
            << front()->controller().overlays().loadErrorText();
        EXPECT_EQ(manager().screenInfo(output::OutputSequencing{}).loadFailures->size(), 1u);
        QTest::qWait(3000);
        EXPECT_EQ(rebuilds().size(), stalls);
        EXPECT_EQ(fileTransferLines(log, url).size(), 1u);
    });
    EXPECT_EQ(status, 0);
}

// Noise over every picture but the keyframes from 1.5 s to 5 s: the clip plays on at three
// pictures a second there. It is logged once with what it lost and reported to the controller,
// while the output goes on playing it: no rebuild, no error on the screen.
TEST_F(LoadFailureLog, AClipThatKeepsLosingPicturesIsLoggedAndReportedWhileItPlaysOn) {
    const std::string damaged = media::testing::keyframesOnlyBetween(1.5, 5);
    const QString url = QUrl::fromLocalFile(QString::fromStdString(damaged)).toString();
    const auto rebuilds = [&] { return linesWith(log.traces(), output::kPipelineStalledLine); };
    const int status = runProgram([&] {
        EXPECT_TRUE(openAndWaitForItsLine(url)) << describeShow();
        const auto lines = fileTransferLines(log, url);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(lines[0].starts_with(decodingFailureStart(url) + "Video decoding lost "))
            << lines[0];
        EXPECT_EQ(manager().screenInfo(output::OutputSequencing{}).loadFailures->size(), 1u);
        QTest::qWait(2000);
        EXPECT_EQ(front()->controller().overlays().loadErrorText(), "");
        EXPECT_TRUE(rebuilds().empty());
        EXPECT_EQ(fileTransferLines(log, url).size(), 1u);
    });
    EXPECT_EQ(status, 0);
}

// An MP4 with its index at the front and its data cut at 40 %, as an interrupted copy leaves
// it: it plays to where its data ends, again and again, and is logged once with where its data
// ended against its length and reported to the controller. No rebuild, no error on the screen.
TEST_F(LoadFailureLog, AClipCutShortIsLoggedOnceWithWhereItsDataEndsAndPlaysOn) {
    const std::string cut = media::testing::truncatedCopy(media::testing::faststartMp4Clip6s(),
                                                          "interrupted-copy.mp4", 0.4);
    const QString url = QUrl::fromLocalFile(QString::fromStdString(cut)).toString();
    const auto rebuilds = [&] { return linesWith(log.traces(), output::kPipelineStalledLine); };
    const int status = runProgram([&] {
        expectLoggedCutAt2Of6(url);
        // Long enough for the clip to play through to its cut and start again.
        QTest::qWait(4000);
        EXPECT_EQ(front()->controller().overlays().loadErrorText(), "");
        EXPECT_TRUE(rebuilds().empty());
        EXPECT_EQ(fileTransferLines(log, url).size(), 1u);
    });
    EXPECT_EQ(status, 0);
}

// A whole Matroska clip of 6 s of pictures and sound with a second sound track and subtitles
// that run on to 9 s: it plays through again and again and is never called cut short. A copy
// of it cut at 40 % is.
TEST_F(LoadFailureLog, AWholeClipWithLongerTracksBesideThosePlayedIsNotLoggedAndACutCopyIs) {
    const std::string whole = media::testing::mkvWithSoundAndSubtitlesTo9s();
    const std::string cut = media::testing::truncatedCopy(whole, "longer-tracks-cut.mkv", 0.4);
    const QString wholeUrl = QUrl::fromLocalFile(QString::fromStdString(whole)).toString();
    const QString cutUrl = QUrl::fromLocalFile(QString::fromStdString(cut)).toString();
    const int status = runProgram([&] {
        ASSERT_TRUE(open(wholeUrl));
        EXPECT_TRUE(playedThrough(2, 5, kGivingUpMilliseconds)) << describeShow();
        EXPECT_EQ(fileTransferLines(log, wholeUrl), std::vector<std::string>{});
        EXPECT_EQ(manager()
                      .screenInfo(output::OutputSequencing{})
                      .loadFailures.value_or(std::vector<std::string>{}),
                  std::vector<std::string>{});

        expectLoggedCutAt2Of6(cutUrl);
    });
    EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace tolvane::app::testing
