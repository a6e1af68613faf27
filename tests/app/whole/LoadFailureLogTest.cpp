// Media the player is given that cannot be had or cannot be shown: the waiting screen and the
// error log say which medium, on which output, and why.
#include <QTest>
#include <algorithm>
#include <string_view>

#include "WholeProgram.h"
#include "app/browser/MediaExplorerViewController.h"
#include "base/Log.h"
#include "media/player/Fixtures.h"

namespace tolvane::app::testing {
namespace {

// Long enough for a clip that breaks after it started to play up to the break and be rebuilt
// a few times on a busy machine.
constexpr int kGivingUpMilliseconds = 180'000;

std::size_t linesWith(const std::vector<std::string>& lines, std::string_view part) {
    return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const auto& l) {
        return l.find(part) != std::string::npos;
    }));
}

std::vector<std::string> fileTransferLinesWith(const base::ScopedLogCapture& log,
                                               const std::string& part) {
    std::vector<std::string> found;
    for (const auto& line : log.errors()) {
        if (line.find(".fileTransfer: ") != std::string::npos &&
            line.find(part) != std::string::npos) {
            found.push_back(line);
        }
    }
    return found;
}

TEST_F(WholeProgram, AMissingOrEmptyClipIsLoggedWithItsMediumItsOutputAndItsReason) {
    const QString missing = QUrl::fromLocalFile(home.filePath("gone.mov")).toString();
    const QString emptyFile = home.filePath("empty.mov");
    {
        QFile out(emptyFile);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    }
    const QString empty = QUrl::fromLocalFile(emptyFile).toString();
    base::ScopedLogCapture log;
    const int status = runProgram([&] {
        auto& controller = front()->controller();
        const auto open = [&](const QString& url) {
            pressOnPlayer(Qt::Key_O, Qt::ControlModifier);
            auto* browser = shown<MediaExplorerViewController>();
            ASSERT_NE(browser, nullptr);
            browser->openURLString(url);
        };

        // Not found: said so, not hidden behind a download that cannot speak file URLs.
        open(missing);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return onlySlidesMedium(model::LayerKind::videoFile) == missing.toStdString() &&
                       !fileTransferLinesWith(log, "gone.mov").empty();
            },
            waitMilliseconds))
            << describeShow();
        EXPECT_EQ(fileTransferLinesWith(log, "gone.mov"),
                  (std::vector<std::string>{
                      "*** ERROR .fileTransfer: Loading media failed. Medium \"" +
                      missing.toStdString() + "\" on output Mac: No such file or directory"}));
        EXPECT_NE(controller.overlays().loadErrorText().find(
                      "Loading media failed. No such file or directory"),
                  std::string::npos)
            << controller.overlays().loadErrorText();

        // At hand but nothing in it: a decoding failure, logged like any other.
        open(empty);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return onlySlidesMedium(model::LayerKind::videoFile) == empty.toStdString() &&
                       !fileTransferLinesWith(log, "empty.mov").empty();
            },
            waitMilliseconds))
            << describeShow();
        const auto lines = fileTransferLinesWith(log, "empty.mov");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(lines[0].starts_with(
            "*** ERROR .fileTransfer: Decoding media failed. Medium \"" + empty.toStdString() +
            "\" on output Mac: " + model::kUndecodableClip + ": "))
            << lines[0];
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return controller.overlays().loadErrorText().find("Decoding media failed.") !=
                       std::string::npos;
            },
            waitMilliseconds))
            << controller.overlays().loadErrorText();
    });
    EXPECT_EQ(status, 0);
}

// Noise over the clip from a quarter of its bytes on: each time it plays it shows its start,
// then its player fails and the output is rebuilt. After a few rebuilds it is given up and
// reported with the decoder's reason instead of being rebuilt for ever.
TEST_F(WholeProgram, AClipThatBreaksAfterItStartedIsGivenUpAndReportedWithItsReason) {
    const std::string broken = media::testing::overwrittenCopy(media::testing::faststartClip3s(),
                                                               "broken-early.mov", 0.25, 0);
    const QString url = QUrl::fromLocalFile(QString::fromStdString(broken)).toString();
    base::ScopedLogCapture log;
    const int status = runProgram([&] {
        auto& controller = front()->controller();
        pressOnPlayer(Qt::Key_O, Qt::ControlModifier);
        auto* browser = shown<MediaExplorerViewController>();
        ASSERT_NE(browser, nullptr);
        browser->openURLString(url);
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return !fileTransferLinesWith(log, "broken-early.mov").empty(); },
                            kGivingUpMilliseconds))
            << describeShow() << "; rebuilds "
            << linesWith(log.traces(), output::kPipelineStalledLine);
        const auto lines = fileTransferLinesWith(log, "broken-early.mov");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(lines[0].starts_with(
            "*** ERROR .fileTransfer: Decoding media failed. Medium \"" + url.toStdString() +
            "\" on output Mac: " + model::kUndecodableClip + ": "))
            << lines[0];
        EXPECT_NE(lines[0].find("decoding failed"), std::string::npos) << lines[0];
        const auto stalls = linesWith(log.traces(), output::kPipelineStalledLine);
        EXPECT_GE(stalls, 2u);

        // Reported to the controller and on the waiting screen, and no longer rebuilt.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return controller.overlays().loadErrorText().find("Decoding media failed.") !=
                       std::string::npos;
            },
            waitMilliseconds))
            << controller.overlays().loadErrorText();
        EXPECT_EQ(manager().screenInfo(output::OutputSequencing{}).loadFailures->size(), 1u);
        QTest::qWait(3000);
        EXPECT_EQ(linesWith(log.traces(), output::kPipelineStalledLine), stalls);
        EXPECT_EQ(fileTransferLinesWith(log, "broken-early.mov").size(), 1u);
    });
    EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace tolvane::app::testing
