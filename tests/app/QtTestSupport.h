#pragma once

#include <QApplication>
#include <QTemporaryDir>

#include <memory>

#include "base/NotificationCenter.h"
#include "base/UserDefaults.h"

namespace tolvane::app::testing {

// The application object of this test process, on Qt's offscreen platform.
QApplication& testApplication();

// User defaults in a folder of their own, posting to a centre of their own.
struct ScratchDefaults {
    ScratchDefaults();
    // Another object over the same file, as the next launch would see it.
    std::unique_ptr<base::UserDefaults> reopen();

    QTemporaryDir folder;
    base::NotificationCenter center;
    std::unique_ptr<base::UserDefaults> defaults;
};

// Writes a picture of the widget to the build tree, for a person to look at.
void saveSnapshot(QWidget& widget, const char* name);

}  // namespace tolvane::app::testing
