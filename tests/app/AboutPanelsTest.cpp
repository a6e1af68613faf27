/*
 * Checks the about and acknowledgements panels on Qt's offscreen platform. It covers the NDI
 * version line built from the SDK's version text, and the about window's labels, buttons, flags
 * and single shared window, including when it is centred again. It also covers the
 * acknowledgements text assembled through a supplied licence reader, and the limits on reading
 * licence files. Widget tests first call testApplication so a QApplication exists before any
 * widget is built, and the two panel tests also save a picture for a person to look at.
 */
#include <gtest/gtest.h>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include "QtTestSupport.h"
#include "app/panels/AboutViewController.h"
#include "app/panels/AcknowledgementsText.h"
#include "app/panels/AcknowledgementsViewController.h"
#include "app/panels/NdiVersionLine.h"
#include "state/ApplicationIdentity.h"

namespace tolvane::app {
namespace {

// Per the cases, whitespace of any kind, newlines and tabs included, splits words, and the first
// word and the dotted word are kept, so "NDI SDK LINUX 20230512 5.6.0" gives "NDI 5.6.0". Text
// with no dotted word passes through unchanged, empty text stays empty, and no text at all reads
// "NDI Unavailable".
TEST(NdiVersionLine, KeepsTheNameAndTheDottedWords) {
    struct Case {
        std::optional<std::string> text;
        const char* line;
    };
    const Case cases[] = {
        {"NDI SDK LINUX 20230512 5.6.0", "NDI 5.6.0"},
        {"NDI SDK\n20230512\t5.6.0\n", "NDI 5.6.0"},
        {"SDK 20230512", "SDK 20230512"},
        {"", ""},
        {std::nullopt, "NDI Unavailable"},
    };
    for (const Case& c : cases) {
        // The streamed value names the failing case; a missing text prints as "none".
        EXPECT_EQ(ndiVersionLineFor(c.text).toStdString(), c.line) << c.text.value_or("none");
    }
}

TEST(AboutPanel, ShowsTheRoleWordVersionWebSiteAndNdiLine) {
    testing::testApplication();
    // The NDI line is passed in rather than read from the SDK, so the expected label does not
    // depend on what is installed.
    AboutViewController about(QStringLiteral("NDI Unavailable"), nullptr);
    const state::ApplicationIdentity& identity = state::ApplicationIdentity::current();
    EXPECT_EQ(about.appNameLabel->text(), "PLAYER");
    // Four parts: the short and build versions from the running identity, the web site, a blank
    // line, then the NDI line.
    EXPECT_EQ(about.appVersionLabel->text().toStdString(),
              "Version " + identity.shortVersion + " (" + identity.buildVersion +
                  ")\ntolvane.example\n\nNDI Unavailable");
    EXPECT_EQ(about.windowTitle(), "About Tolvane Player");
    const auto buttons = about.findChildren<QPushButton*>();
    // Asserted rather than expected, so the indexing below stays in range when the count is wrong.
    ASSERT_EQ(buttons.size(), 3);
    EXPECT_EQ(buttons[0]->text(), "Website");
    EXPECT_EQ(buttons[1]->text(), "Feedback");
    EXPECT_EQ(buttons[2]->text(), "Acknowledgements");
    // Closing this window must not end the application, and it stays above other windows.
    EXPECT_FALSE(about.testAttribute(Qt::WA_QuitOnClose));
    EXPECT_TRUE(about.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    about.show();
    testing::saveSnapshot(about, "about");
}

TEST(AboutPanel, IsOneWindowCentredOnlyWhenItWasNotShown) {
    testing::testApplication();
    const QPoint screenCentre = QGuiApplication::primaryScreen()->availableGeometry().center();
    // Distance is the Manhattan length between the frame's centre and the centre of the screen's
    // available area; 6 pixels of slack are allowed.
    auto offCentre = [&](const QWidget& window) {
        return (window.frameGeometry().center() - screenCentre).manhattanLength();
    };
    showAboutWindow();
    AboutViewController& window = aboutWindow();
    ASSERT_TRUE(window.isVisible());
    EXPECT_LE(offCentre(window), 6);
    // A move of (40, 30) made while the window is visible must survive another show, and the same
    // object must come back.
    const QPoint moved = window.pos() + QPoint(40, 30);
    window.move(moved);
    showAboutWindow();
    EXPECT_EQ(&aboutWindow(), &window);
    EXPECT_EQ(window.pos(), moved);
    // Once hidden, the next show centres it again.
    window.hide();
    showAboutWindow();
    EXPECT_LE(offCentre(window), 6);
}

TEST(AcknowledgementsText, ListsTheLibrariesThenTheirLicencesEndingWithNdi) {
    // The reader stands in for the file system: each path yields text naming it, except the zlib
    // one, which yields nothing so the missing-licence sentence appears.
    const QString text = acknowledgementsText([](const QString& path) -> std::optional<QString> {
        if (path.contains("zlib1g")) {
            return std::nullopt;  // missing on this system
        }
        return "licence at " + path;
    });
    EXPECT_TRUE(text.startsWith("Tolvane Player is built with"));
    EXPECT_TRUE(text.contains("\n\n\u2192 Qt by The Qt Company\n\u2192 FFmpeg by "));
    EXPECT_TRUE(text.contains("\n\u2192 NDI SDK by Vizrt NDI AB\n"));
    EXPECT_TRUE(
        text.contains("\n\n\n\u2192 Qt License\nlicence at "
                      "/usr/share/doc/libqt6core6/copyright\n\n\n\u2192 FFmpeg License\n"));
    EXPECT_TRUE(text.contains("\u2192 zlib License\nThe licence of zlib is not installed"));
    EXPECT_TRUE(text.endsWith("\n\n"));
    // The NDI SDK licence comes last, after every library's.
    const qsizetype ndi = text.indexOf("\n\n\n\u2192 NDI SDK License\n");
    ASSERT_GE(ndi, 0);
    EXPECT_GT(ndi, text.indexOf("\u2192 libpng License"));
    // One heading per acknowledged library plus the NDI SDK's; the missing zlib licence still gets
    // its heading.
    EXPECT_EQ(text.count(" License\n"), qsizetype(acknowledgedLibraries().size() + 1));
}

TEST(AcknowledgementsText, ReadsOnlyRegularFilesAndAtMostAMebibyte) {
    EXPECT_FALSE(readLicenceFile("/nonexistent/copyright"));
    EXPECT_FALSE(readLicenceFile("/usr/share/doc"));
    QTemporaryDir folder;
    QFile big(folder.filePath("big.txt"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // 3 << 20 is 3,145,728 bytes; only the first 1 << 20 (1,048,576) must come back.
    big.write(QByteArray(3 << 20, 'x'));
    big.close();
    const auto text = readLicenceFile(big.fileName());
    ASSERT_TRUE(text);
    EXPECT_EQ(text->size(), 1 << 20);
}

TEST(AcknowledgementsPanel, CannotBeResizedOnceShownAndFocusesItsText) {
    testing::testApplication();
    AcknowledgementsViewController panel;
    EXPECT_EQ(panel.windowTitle(), "Acknowledgements");
    EXPECT_TRUE(panel.textView->toPlainText().startsWith("Tolvane Player"));
    EXPECT_EQ(panel.textView->font().pointSize(), 12);
    EXPECT_EQ(panel.textView->document()->documentMargin(), 20);
    // Before showing, the size is free; after the show it is pinned to the shown size, and
    // qWaitFor lets the pinning land through the event loop.
    EXPECT_NE(panel.minimumSize(), panel.maximumSize());
    panel.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.minimumSize() == panel.maximumSize(); }));
    EXPECT_EQ(panel.minimumSize(), panel.size());
    EXPECT_FALSE(panel.testAttribute(Qt::WA_QuitOnClose));
    EXPECT_EQ(panel.focusWidget(), panel.textView);
    testing::saveSnapshot(panel, "acknowledgements");
}

}  // namespace
}  // namespace tolvane::app
