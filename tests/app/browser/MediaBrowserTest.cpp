/*
 * Drives the media explorer panel through its widgets, using fake NDI and capture backends, a
 * scratch defaults store and a player that records what it is handed. Each test builds the panel,
 * shows it and turns the event loop with qWait(0) so the first refresh runs. It then reads the
 * table through its cell roles, clicks rows and buttons, and checks four things: what was played,
 * whether the panel closed, which recents are kept and what was written under kRecentsKey. Setting
 * hasPlayer to false withdraws the player between choices.
 */
#include <gtest/gtest.h>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include "../QtTestSupport.h"
#include "app/browser/MediaExplorerTableModel.h"
#include "app/browser/MediaExplorerViewController.h"
#include "app/browser/MediaRecents.h"
#include "media/bridges/capture/FakeCaptureBackend.h"
#include "media/bridges/ndi/FakeNdiRuntime.h"
#include "output/view/PlaybackController.h"

namespace tolvane::app {
namespace {

using namespace explorer;
using media::capture::CaptureDevice;
using media::capture::DevicePosition;
using model::LayerKind;

// Stands in for the output. Every hand-off is appended to played, and a reset arrives as nullopt,
// so tests can count hand-offs and compare slides.
class RecordingPlayer : public output::PlaybackController {
  public:
    void playLocally(const std::optional<model::SlideData_v1>& slideData) override {
        played.push_back(slideData);
    }
    std::vector<std::optional<model::SlideData_v1>> played;
};

class MediaBrowser : public ::testing::Test {
  protected:
    void SetUp() override { testing::testApplication(); }

    // The player is reached through a callback, so flipping hasPlayer takes effect on a panel that
    // is already built.
    std::unique_ptr<MediaExplorerViewController> makePanel() {
        return std::make_unique<MediaExplorerViewController>(MediaExplorerViewController::Options{
            .playbackController = [this]() -> output::PlaybackController* {
                return hasPlayer ? &player : nullptr;
            },
            .defaults = scratch.defaults.get(),
            .ndiRuntime = &ndi,
            .captureBackend = &capture,
        });
    }

    // Reads kCellIdentifierRole from column 0 of every row, giving each row's kind (group header,
    // source, notice or footer) in table order.
    static QStringList cellIdentifiers(const MediaExplorerViewController& panel) {
        QStringList ids;
        const QAbstractItemModel& model = *panel.tableView->model();
        for (int row = 0; row < model.rowCount(); ++row) {
            ids << model.index(row, 0)
                       .data(MediaExplorerTableModel::kCellIdentifierRole)
                       .toString();
        }
        return ids;
    }
    static QString cellText(const MediaExplorerViewController& panel, int row) {
        return panel.tableView->model()
            ->index(row, 0)
            .data(MediaExplorerTableModel::kCellTextRole)
            .toString();
    }
    // Selects by a real mouse click on the centre of the row's cell, so the view's own rules about
    // which rows can be selected apply.
    static void select(MediaExplorerViewController& panel, int row) {
        QTest::mouseClick(
            panel.tableView->viewport(), Qt::LeftButton, {},
            panel.tableView->visualRect(panel.tableView->model()->index(row, 0)).center());
    }
    // Returns -1 when nothing is selected, otherwise the first selected row.
    static int selectedRow(const MediaExplorerViewController& panel) {
        const QModelIndexList rows = panel.tableView->selectionModel()->selectedRows();
        return rows.isEmpty() ? -1 : rows.first().row();
    }
    // The slide played last; the expectations fail the test when nothing was played or the last
    // hand-off was a reset.
    const model::SlideData_v1& lastSlide() {
        EXPECT_FALSE(player.played.empty());
        EXPECT_TRUE(player.played.back().has_value());
        return *player.played.back();
    }

    testing::ScratchDefaults scratch;
    media::ndi::FakeNdiRuntime ndi;
    media::capture::FakeCaptureBackend capture;
    RecordingPlayer player;
    bool hasPlayer = true;
};

// No devices, sources or recents give no rows at all. Choose stays disabled, and clicking it
// neither plays anything nor closes the panel.
TEST_F(MediaBrowser, NothingToShowMeansAnEmptyTableAndNoChoice) {
    auto panel = makePanel();
    panel->show();
    QTest::qWait(0);
    EXPECT_EQ(panel->tableView->model()->rowCount(), 0);
    EXPECT_FALSE(panel->chooseButton->isEnabled());
    QTest::mouseClick(panel->chooseButton, Qt::LeftButton);
    EXPECT_TRUE(player.played.empty());
    EXPECT_TRUE(panel->isVisible());

    // The buttons in the panel's order.
    QStringList titles;
    for (QPushButton* b : {panel->openFileButton, panel->openURLButton, panel->chooseButton,
                           panel->resetButton, panel->doneButton}) {
        titles << b->text();
    }
    EXPECT_EQ(titles, QStringList({"Open File…", "Open URL…", "Choose", "Reset", "Done"}));
}

// A machine without the NDI runtime: no finder at all, no version.
class AbsentNdiRuntime : public media::ndi::Runtime {
  public:
    std::optional<std::string> version() const override { return std::nullopt; }
    // A null finder tells the panel the runtime is missing, which turns the NDI section into a
    // single notice row.
    std::unique_ptr<media::ndi::Finder> makeFinder() override { return nullptr; }
    std::unique_ptr<media::ndi::Receiver> makeReceiver(
        const media::ndi::ReceiverSettings&) override {
        return nullptr;
    }
};

TEST_F(MediaBrowser, WithoutAnNDIRuntimeTheNDISectionSaysItIsNotInstalled) {
    AbsentNdiRuntime absent;
    capture.addDevice(CaptureDevice{"back-1", "Back Camera", "/dev/video1", DevicePosition::back});
    // An empty playbackController option means there is no player at all.
    MediaExplorerViewController panel({.playbackController = {},
                                       .defaults = scratch.defaults.get(),
                                       .ndiRuntime = &absent,
                                       .captureBackend = &capture});
    panel.show();
    QTest::qWait(0);
    // An explicit refresh makes sure an NDI poll has run. It lists nothing, so ndiRows stays empty
    // while the notice row remains.
    panel.performPeriodicRefresh();
    EXPECT_TRUE(panel.ndiRows().empty());
    EXPECT_EQ(cellIdentifiers(panel),
              QStringList({"captureGroup", "captureSource", "ndiGroup", "ndiNotice"}));
    EXPECT_EQ(cellText(panel, 3), "The NDI runtime is not installed.");
    // No player to hand the choice to: the browser still closes and remembers it.
    select(panel, 1);
    QTest::mouseClick(panel.chooseButton, Qt::LeftButton);
    EXPECT_FALSE(panel.isVisible());
    const std::vector<Row> expected{RecentRow{CaptureResource{"Back Camera", "B"}}};
    EXPECT_EQ(panel.recents(), expected);
}

TEST_F(MediaBrowser, ListsCaptureDevicesAndPlaysTheChosenOne) {
    capture.addDevice(
        CaptureDevice{"front-1", "Front Camera", "/dev/video0", DevicePosition::front});
    capture.addDevice(CaptureDevice{"usb/1:2", "Capture Card", "/dev/video2", {}});
    auto panel = makePanel();
    panel->resize(480, 320);
    panel->show();
    QTest::qWait(0);
    // Both devices are listed under one "Capture Devices" header, in the order they were added.
    EXPECT_EQ(cellIdentifiers(*panel),
              QStringList({"captureGroup", "captureSource", "captureSource"}));
    EXPECT_EQ(cellText(*panel, 0), "Capture Devices");
    EXPECT_EQ(cellText(*panel, 2), "Capture Card");

    select(*panel, 2);
    EXPECT_TRUE(panel->chooseButton->isEnabled());
    QTest::mouseClick(panel->chooseButton, Qt::LeftButton);
    const model::SlideData_v1& slide = lastSlide();
    EXPECT_EQ(slide.kind.wrappedValue(), LayerKind::videoCapture);
    EXPECT_EQ(slide.name, "Capture Card");
    // The ID "usb/1:2" has its slash escaped, giving "X/usb%2F1:2".
    EXPECT_EQ(slide.mediaIdentifier, "X/usb%2F1:2");
    EXPECT_FALSE(panel->isVisible());
    EXPECT_FALSE(panel->isPollingNDI());
    const std::vector<Row> expected{RecentRow{CaptureResource{"Capture Card", "X/usb%2F1:2"}}};
    EXPECT_EQ(panel->recents(), expected);
    // Devices are not stored.
    EXPECT_EQ(scratch.defaults->stringListForKey(kRecentsKey), std::vector<std::string>{});
}

TEST_F(MediaBrowser, FollowsTheNDISourcesWhileShown) {
    auto panel = makePanel();
    EXPECT_FALSE(panel->isPollingNDI());
    ndi.addSender("HOST (Camera)");
    panel->resize(480, 320);
    panel->show();
    // The first poll runs as soon as the panel is on screen.
    QTest::qWait(0);
    // With one sender, the NDI section is a header, the source and a footer row whose cell holds a
    // QLabel with an external link.
    ASSERT_EQ(cellIdentifiers(*panel), QStringList({"ndiGroup", "ndiSource", "ndiFooter"}));
    EXPECT_EQ(cellText(*panel, 1), "HOST (Camera)");
    EXPECT_EQ(cellText(*panel, 2), MediaExplorerTableModel::ndiFooterText());
    auto* footer = qobject_cast<QLabel*>(
        panel->tableView->indexWidget(panel->tableView->model()->index(2, 0)));
    ASSERT_NE(footer, nullptr);
    EXPECT_TRUE(footer->text().contains("href=\"https://ndi.video\""));
    EXPECT_TRUE(footer->openExternalLinks());
    testing::saveSnapshot(*panel, "media-browser");

    // An unchanged list leaves the table alone: the selection stays.
    select(*panel, 1);
    ASSERT_EQ(selectedRow(*panel), 1);
    // A refresh that finds the same senders must not rebuild the model; otherwise the selection
    // would be lost.
    panel->performPeriodicRefresh();
    EXPECT_EQ(selectedRow(*panel), 1);

    // Headers and the footer cannot be selected; Choose stays as it was.
    select(*panel, 0);
    select(*panel, 2);
    EXPECT_EQ(selectedRow(*panel), 1);
    EXPECT_TRUE(panel->chooseButton->isEnabled());

    // The timer picks up a second source within a poll interval or two.
    ndi.addSender("HOST (Slides)");
    // This is left to the timer rather than a forced refresh. The new source lands at row 2, after
    // the first source and before the footer.
    QTRY_COMPARE_WITH_TIMEOUT(panel->tableView->model()->rowCount(), 4, 2000);
    EXPECT_EQ(cellText(*panel, 2), "HOST (Slides)");

    // A source that goes away takes the whole section along.
    ndi.removeSender("HOST (Camera)");
    ndi.removeSender("HOST (Slides)");
    // With no senders left, the header and footer go as well, leaving zero rows. The lost
    // selection disables Choose.
    panel->performPeriodicRefresh();
    EXPECT_EQ(panel->tableView->model()->rowCount(), 0);
    EXPECT_FALSE(panel->chooseButton->isEnabled());

    // Hiding stops the poll and clears the rows it found.
    panel->hide();
    EXPECT_FALSE(panel->isPollingNDI());
    EXPECT_TRUE(panel->ndiRows().empty());
}

TEST_F(MediaBrowser, ChoosingAnNDISourceTwiceMakesTwoSlidesButOneRecent) {
    ndi.addSender("HOST (Camera)");
    auto panel = makePanel();
    // Choosing closes the panel each time, so each round shows it again before picking the camera.
    for (int round = 0; round < 2; ++round) {
        panel->show();
        QTest::qWait(0);
        // In round two the recents sit above the NDI section: recentGroup at row 0, the recent at
        // 1 and ndiGroup at 2, which puts the source at row 3.
        const int row = round == 0 ? 1 : 3;  // the second time, below the recents
        ASSERT_EQ(cellText(*panel, row), "HOST (Camera)");
        select(*panel, row);
        QTest::mouseClick(panel->chooseButton, Qt::LeftButton);
        EXPECT_FALSE(panel->isVisible());
        EXPECT_EQ(lastSlide().kind.wrappedValue(), LayerKind::videoNDI);
        EXPECT_EQ(lastSlide().mediaIdentifier, "HOST (Camera)");
    }
    ASSERT_EQ(player.played.size(), 2u);
    // Each choice makes a fresh slide identifier, yet the recents keep one entry for the same
    // source.
    EXPECT_NE(player.played[0]->identifier, player.played[1]->identifier);
    EXPECT_EQ(panel->recents(), std::vector<Row>{RecentRow{NdiResource{"HOST (Camera)"}}});

    // Chosen from the recents: the same slide, the recent stays on top.
    panel->show();
    QTest::qWait(0);
    EXPECT_EQ(cellIdentifiers(*panel),
              QStringList({"recentGroup", "recent", "ndiGroup", "ndiSource", "ndiFooter"}));
    select(*panel, 1);
    QTest::mouseClick(panel->chooseButton, Qt::LeftButton);
    EXPECT_EQ(player.played.size(), 3u);
    EXPECT_EQ(lastSlide().name, "HOST (Camera)");
    EXPECT_EQ(panel->recents().size(), 1u);
}

TEST_F(MediaBrowser, OnlyRecentURLsOutliveThePanel) {
    // Seeds the store with one URL and one entry that does not parse as a URL, before any panel
    // loads it.
    scratch.defaults->set(std::string(kRecentsKey),
                          std::vector<std::string>{"http://host/old", "not a url"});
    {
        auto panel = makePanel();
        // Recents are loaded when the panel is built, before it is shown. "not a url" is already
        // dropped, leaving a header and one recent row.
        EXPECT_EQ(cellIdentifiers(*panel), QStringList({"recentGroup", "recent"}));
        EXPECT_EQ(cellText(*panel, 1), "http://host/old");
        // Three choices of three kinds on top of the loaded URL give four recents, but only the
        // two URLs are written, newest first.
        panel->openNDISource("NDI A");
        panel->openCaptureDevice("Camera", "F");
        panel->openURLString("rtsp://camera.local/live");
        EXPECT_EQ(panel->recents().size(), 4u);
        // The unparsable entry is gone from the store at the first save.
        EXPECT_EQ(scratch.reopen()->stringListForKey(kRecentsKey),
                  std::vector<std::string>({"rtsp://camera.local/live", "http://host/old"}));
        EXPECT_EQ(lastSlide().kind.wrappedValue(), LayerKind::videoFile);
        EXPECT_EQ(lastSlide().name, "live");
    }
    // A new panel over the same store gets back only the URL recents; the NDI source and the
    // capture device are gone.
    auto panel = makePanel();
    EXPECT_EQ(panel->recents(),
              std::vector<Row>({RecentRow{UrlResource{QUrl("rtsp://camera.local/live")}},
                                RecentRow{UrlResource{QUrl("http://host/old")}}}));

    // Choosing a recent URL plays it again and keeps it on top.
    panel->show();
    QTest::qWait(0);
    // Row 0 is the recents header, row 1 the rtsp URL and row 2 the old URL. Choosing row 2 moves
    // it to the top of both the list and the store.
    select(*panel, 2);
    QTest::mouseClick(panel->chooseButton, Qt::LeftButton);
    EXPECT_EQ(lastSlide().mediaIdentifier, "http://host/old");
    EXPECT_EQ(scratch.defaults->stringListForKey(kRecentsKey),
              std::vector<std::string>({"http://host/old", "rtsp://camera.local/live"}));
}

TEST_F(MediaBrowser, ABadOrHugeStoredListLoadsCleanly) {
    // A value of the wrong type under the key loads as no recents rather than failing.
    scratch.defaults->set(std::string(kRecentsKey), std::int64_t{42});
    EXPECT_TRUE(makePanel()->recents().empty());

    std::vector<std::string> huge;
    for (int i = 0; i < 20000; ++i) {
        huge.push_back("http://host/" + std::to_string(i));
    }
    // Loading applies no cap: 20,000 URLs plus one string of 1,048,576 'x' characters give 20,001
    // recents. The first new choice trims the list to kMaxRecents (five). Because that newest
    // entry is an NDI source, four URLs are stored.
    huge.push_back(std::string(1 << 20, 'x'));
    scratch.defaults->set(std::string(kRecentsKey), huge);
    auto panel = makePanel();
    EXPECT_EQ(panel->recents().size(), 20001u);
    panel->openNDISource("NDI A");
    EXPECT_EQ(panel->recents().size(), kMaxRecents);
    EXPECT_EQ(scratch.defaults->stringListForKey(kRecentsKey)->size(), kMaxRecents - 1);
}

TEST_F(MediaBrowser, TextThatIsNotAURLIsRefusedWithAnAlert) {
    auto panel = makePanel();
    panel->show();
    // None of these parses: a space in the path, an empty string, an unclosed IPv6 bracket and an
    // embedded NUL.
    for (const QString& text : {QString("http://host/a b"), QString(), QString("http://[::1"),
                                QString("http://host/") + QChar(0) + "x"}) {
        panel->openURLString(text);
        auto* alert = panel->findChild<QMessageBox*>();
        ASSERT_NE(alert, nullptr) << text.toStdString();
        EXPECT_EQ(alert->text(), "Failed to open URL");
        EXPECT_EQ(alert->informativeText(), "This is not a valid URL.");
        EXPECT_TRUE(alert->isVisible());
        // The alert is accepted and deferred deletes are flushed before the next text, so each
        // text is checked against the alert it raised.
        alert->accept();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(player.played.empty());
    EXPECT_TRUE(panel->recents().empty());
}

TEST_F(MediaBrowser, TypedURLsAreHandedOnAndFileURLsAreNotRemembered) {
    auto panel = makePanel();
    panel->show();
    // The Open URL button makes the picker as a child of the panel; the loop keeps the first child
    // that is a URLPickerViewController.
    QTest::mouseClick(panel->openURLButton, Qt::LeftButton);
    URLPickerViewController* picker = nullptr;
    for (QObject* child : panel->children()) {
        picker = picker ? picker : dynamic_cast<URLPickerViewController*>(child);
    }
    ASSERT_NE(picker, nullptr);
    EXPECT_TRUE(picker->isVisible());
    picker->urlField->setText("file:///etc/shadow");
    // A typed file URL is played as a video file and closes the panel, but it is not added to the
    // recents.
    QTest::mouseClick(picker->openButton, Qt::LeftButton);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(lastSlide().kind.wrappedValue(), LayerKind::videoFile);
    EXPECT_EQ(lastSlide().mediaIdentifier, "file:///etc/shadow");
    EXPECT_TRUE(panel->recents().empty());

    // Whatever parses is the player's to try; the browser only passes it on.
    panel->openURLString("javascript:alert(1)");
    EXPECT_EQ(lastSlide().kind.wrappedValue(), LayerKind::videoFile);
    EXPECT_EQ(lastSlide().mediaIdentifier, "javascript:alert(1)");
}

TEST_F(MediaBrowser, AFileFromTheOpenPanelPlaysButIsNotRemembered) {
    QTemporaryDir folder;
    // The name has spaces, '#', a non-ASCII letter, '%' and an upper-case extension, so the file
    // URL must escape them and the kind must be found regardless of case.
    const QString path = folder.filePath(QString::fromUtf8("my clip #1 \u00FC%.JPG"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    auto panel = makePanel();
    panel->show();
    // The first dialog is dismissed. Rejecting plays nothing and leaves the panel up, and the
    // flush lets the next findChild see the dialog the button opens.
    panel->runOpenPanel();
    auto* openPanel = panel->findChild<QFileDialog*>();
    ASSERT_NE(openPanel, nullptr);
    openPanel->reject();
    EXPECT_TRUE(player.played.empty());
    EXPECT_TRUE(panel->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    QTest::mouseClick(panel->openFileButton, Qt::LeftButton);
    openPanel = panel->findChild<QFileDialog*>();
    ASSERT_NE(openPanel, nullptr);
    openPanel->setDirectory(folder.path());
    openPanel->selectFile(path);
    static_cast<QDialog*>(openPanel)->accept();
    const model::SlideData_v1& slide = lastSlide();
    EXPECT_EQ(slide.kind.wrappedValue(), LayerKind::imageFile);
    EXPECT_EQ(QString::fromStdString(slide.name), QString::fromUtf8("my clip #1 \u00FC%"));
    // The media identifier is a file URL that maps back to the exact path, while the name is the
    // file name without its extension.
    EXPECT_EQ(QUrl(QString::fromStdString(*slide.mediaIdentifier)).toLocalFile(), path);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_TRUE(panel->recents().empty());
}

TEST_F(MediaBrowser, ResetAndChoicesWithoutAPlayer) {
    auto panel = makePanel();
    panel->show();
    // Reset hands the player nullopt and closes the panel without touching the recents.
    QTest::mouseClick(panel->resetButton, Qt::LeftButton);
    EXPECT_FALSE(panel->isVisible());
    ASSERT_EQ(player.played.size(), 1u);
    EXPECT_EQ(player.played[0], std::nullopt);
    EXPECT_TRUE(panel->recents().empty());

    // With the player withdrawn, reset and a choice still close the panel but add nothing to
    // played.
    hasPlayer = false;
    panel->show();
    QTest::mouseClick(panel->resetButton, Qt::LeftButton);
    EXPECT_FALSE(panel->isVisible());
    panel->show();
    panel->openNDISource("NDI A");
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(player.played.size(), 1u);
    // The choice is remembered all the same.
    EXPECT_EQ(panel->recents(), std::vector<Row>{RecentRow{NdiResource{"NDI A"}}});

    panel->show();
    // Done closes the panel without handing anything to the player.
    QTest::mouseClick(panel->doneButton, Qt::LeftButton);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(player.played.size(), 1u);
}

}  // namespace
}  // namespace tolvane::app
