/*
 * Helpers shared by the app tests: one QApplication made on first use and kept for the whole
 * process, user defaults over a temporary folder, and pictures of widgets saved for inspection.
 */
#include "QtTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QPixmap>
#include <QWidget>

namespace tolvane::app::testing {

QApplication& testApplication() {
    static int argc = 1;
    static char name[] = "app_tests";
    static char* argv[] = {name, nullptr};
    // Made once and never deleted. The platform variable must be set before the QApplication
    // exists, and argc and argv are static because QApplication keeps references to them.
    static QApplication* application = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *application;
}

// defaults is declared after folder and center, so both already exist when reopen runs here.
ScratchDefaults::ScratchDefaults() : defaults(reopen()) {}

std::unique_ptr<base::UserDefaults> ScratchDefaults::reopen() {
    return std::make_unique<base::UserDefaults>(base::UserDefaults::Options{
        .folder = folder.path().toStdString(),
        .center = &center,
        .mainQueue = nullptr,
        .watchForOutsideChanges = false,
    });
}

void saveSnapshot(QWidget& widget, const char* name) {
    const QString folder = QStringLiteral(TOLVANE_APP_SNAPSHOTS);
    QDir().mkpath(folder);
    const QPixmap picture = widget.grab();
    // The name in the message tells which snapshot failed.
    EXPECT_FALSE(picture.isNull()) << name;
    EXPECT_TRUE(picture.save(folder + '/' + QLatin1String(name) + QStringLiteral(".png"))) << name;
}

}  // namespace tolvane::app::testing
