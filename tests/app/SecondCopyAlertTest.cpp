#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <chrono>

#include "QtTestSupport.h"
#include "app/startup/SecondCopyAlert.h"

// The second copy's alert waits for the person who started it, and for nobody longer than
// its time-out: an unattended start still ends.

namespace tolvane::app {
namespace {

QMessageBox* shownAlert() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) {
            return box;
        }
    }
    return nullptr;
}

TEST(SecondCopyAlert, StaysUpUntilItsTimeOutAndThenClosesByItself) {
    testing::testApplication();
    using namespace std::chrono_literals;
    constexpr auto kTimeout = 1500ms;
    struct Seen {
        bool shown = false;
        QString text;
        QStringList buttons;
    };
    Seen early, halfway;
    const auto look = [](Seen& seen) {
        if (QMessageBox* box = shownAlert()) {
            seen.shown = true;
            seen.text = box->text();
            for (QAbstractButton* button : box->buttons()) {
                seen.buttons << button->text();
            }
        }
    };
    // Timers of one loop run in the order they are due: these look before the alert's own.
    QTimer::singleShot(0, [&] { look(early); });
    QTimer::singleShot(kTimeout / 2, [&] { look(halfway); });
    // Should the alert never close by itself, the test closes it, late, and says so.
    bool closedByTheTest = false;
    QTimer rescue;
    rescue.setSingleShot(true);
    QObject::connect(&rescue, &QTimer::timeout, [&] {
        if (QMessageBox* box = shownAlert()) {
            closedByTheTest = true;
            box->done(0);
        }
    });
    rescue.start(20s);

    const auto start = std::chrono::steady_clock::now();
    showSecondCopyAlert(kTimeout);
    const auto took = std::chrono::steady_clock::now() - start;
    rescue.stop();

    EXPECT_TRUE(early.shown);
    EXPECT_EQ(early.text, "Only one copy of Tolvane Player can be running at a time.");
    EXPECT_EQ(early.buttons, QStringList{"Quit"});
    EXPECT_TRUE(halfway.shown) << "closed before its time-out";
    EXPECT_FALSE(closedByTheTest) << "did not close by itself";
    EXPECT_GE(took, kTimeout * 9 / 10);
    EXPECT_EQ(shownAlert(), nullptr);
}

}  // namespace
}  // namespace tolvane::app
