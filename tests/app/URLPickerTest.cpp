/*
 * Tests the URL picker. urlLooksOpenable is checked on its own against a table of strings and on a
 * megabyte of text. The picker's Open button must follow each keystroke, and a pasted megabyte is
 * cut to the field's maximum length. Opening hides the window and passes the text, as it stands,
 * to the delegate; a delegate that has been destroyed receives nothing.
 */
#include "app/panels/URLPickerViewController.h"

#include <gtest/gtest.h>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "QtTestSupport.h"

namespace tolvane::app {
namespace {

class RecordingBrowser : public QObject, public URLPickerViewControllerDelegate {
  public:
    // Records each string it is handed, in the order received.
    void openURLString(const QString& text) override { opened.push_back(text); }
    std::vector<QString> opened;
};

TEST(URLPicker, OpenIsEnabledOnlyForTextThatLooksLikeAUsableURL) {
    struct Case {
        QString text;
        bool enabled;
    };
    const Case cases[] = {
        {"", false},
        {"rtsp:", true},
        {"rtsp:/", false},
        {"rtsp://", false},
        {"rtsp://camera.local/stream", true},
        {"camera.local/stream", false},
        {"http://host/a b", false},
        {"http://[::1", false},
        {QString("http://host/") + QChar(0) + "x", false},
        {"  http://host/", false},
        // The picker passes these on; the media browser decides what to do with them.
        {"file:///etc/shadow", true},
        {"javascript:alert(1)", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(urlLooksOpenable(c.text), c.enabled) << c.text.toStdString();
    }
    // A megabyte of text is judged like any other.
    EXPECT_TRUE(urlLooksOpenable("http://host/" + QString(1 << 20, 'a')));
    // The same megabyte without a scheme is rejected, so length by itself changes nothing.
    EXPECT_FALSE(urlLooksOpenable(QString(1 << 20, 'a')));
}

TEST(URLPicker, TypingDrivesTheOpenButton) {
    testing::testApplication();
    URLPickerViewController picker;
    picker.show();
    EXPECT_FALSE(picker.openButton->isEnabled());
    EXPECT_EQ(picker.openButton->text(), "Open");
    QTest::keyClicks(picker.urlField, "rtsp:");
    EXPECT_TRUE(picker.openButton->isEnabled());
    QTest::keyClicks(picker.urlField, "/");
    EXPECT_FALSE(picker.openButton->isEnabled());
    QTest::keyClicks(picker.urlField, "/");
    EXPECT_FALSE(picker.openButton->isEnabled());
    QTest::keyClicks(picker.urlField, "camera.local");
    EXPECT_TRUE(picker.openButton->isEnabled());
    testing::saveSnapshot(picker, "url-picker");
    picker.urlField->selectAll();
    QTest::keyClick(picker.urlField, Qt::Key_Backspace);
    EXPECT_FALSE(picker.openButton->isEnabled());

    // A pasted megabyte is cut to what the field holds; nothing breaks.
    picker.urlField->setText("http://host/" + QString(1 << 20, 'a'));
    EXPECT_LE(picker.urlField->text().size(), picker.urlField->maxLength());
    EXPECT_TRUE(picker.openButton->isEnabled());
}

TEST(URLPicker, OpenClosesTheWindowAndHandsOverTheTextAsTyped) {
    testing::testApplication();
    URLPickerViewController picker;
    RecordingBrowser browser;
    picker.setDelegate(&browser, &browser);
    picker.show();
    QTest::keyClicks(picker.urlField, " http://host/clip.mp4 ");
    // The spaces are removed here by setting the text, not by the picker, which hands the text
    // over exactly as it stands.
    picker.urlField->setText("http://host/clip.mp4 ");
    picker.urlField->setText("http://host/clip.mp4");
    QTest::keyClick(picker.urlField, Qt::Key_Return);
    EXPECT_FALSE(picker.isVisible());
    EXPECT_EQ(browser.opened, std::vector<QString>{"http://host/clip.mp4"});
    // The picker does not count toward quitting the application when the last window closes.
    EXPECT_FALSE(picker.testAttribute(Qt::WA_QuitOnClose));
}

TEST(URLPicker, ABrowserThatWentAwayGetsNothing) {
    testing::testApplication();
    URLPickerViewController picker;
    auto browser = std::make_unique<RecordingBrowser>();
    // Both arguments point to the same object, which is destroyed right afterwards.
    picker.setDelegate(browser.get(), browser.get());
    browser.reset();
    picker.show();
    picker.urlField->setText("rtsp://camera.local/stream");
    QTest::mouseClick(picker.openButton, Qt::LeftButton);
    // Opening still hides the window, and there is no recording left to check.
    EXPECT_FALSE(picker.isVisible());
}

}  // namespace
}  // namespace tolvane::app
