/*
 * Builds the second-copy text from the program's display name and shows it in a modal warning. Its
 * only button, Quit, is also the default and escape button. A timer clicks Quit after the timeout,
 * so exec() returns even when nobody is at the machine.
 */
#include "app/startup/SecondCopyAlert.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "base/DisplayName.h"
#include "base/Log.h"

namespace tolvane::app {

namespace {

QString displayName() {
    // The name is decoded as UTF-8 with its explicit size, so it need not end in a null character.
    return QString::fromUtf8(base::displayName().data(),
                             static_cast<qsizetype>(base::displayName().size()));
}

}  // namespace

QString secondCopyMessage() {
    return QStringLiteral("Only one copy of %1 can be running at a time.").arg(displayName());
}

QString secondCopyInformativeText() {
    return QStringLiteral("Quit other running copies of %1 before opening this one.")
        .arg(displayName());
}

void showSecondCopyAlert(std::chrono::milliseconds timeout) {
    base::trace((secondCopyMessage() + ' ' + secondCopyInformativeText()).toStdString());
    QMessageBox alert;
    alert.setIcon(QMessageBox::Warning);
    alert.setWindowTitle(displayName());
    alert.setText(secondCopyMessage());
    alert.setInformativeText(secondCopyInformativeText());
    QPushButton* quit = alert.addButton(QStringLiteral("Quit"), QMessageBox::AcceptRole);
    alert.setDefaultButton(quit);
    alert.setEscapeButton(quit);
    // The running copy's players cover every screen.
    alert.setWindowFlag(Qt::WindowStaysOnTopHint);
    // The alert is the timer's context object, so the click is never delivered once the alert has
    // been destroyed.
    QTimer::singleShot(timeout, &alert, [quit] { quit->click(); });
    alert.exec();
}

}  // namespace tolvane::app
