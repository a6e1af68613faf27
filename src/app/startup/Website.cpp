/*
 * Holds the product's fixed web and mail addresses and opens them through QDesktopServices. When
 * windowed player mode is stored as true, it first calls the hider the window layer installed.
 */
#include "app/startup/Website.h"

#include <QDesktopServices>

#include "app/startup/RegisteredDefaults.h"
#include "base/UserDefaults.h"

namespace tolvane::app {

namespace {
// A function-local static, so it exists before anyone sets or reads it; it stays empty until
// setApplicationHider runs.
std::function<void()>& applicationHider() {
    static std::function<void()> hide;
    return hide;
}
}  // namespace

QUrl websiteURL() {
    return QUrl(QStringLiteral("https://tolvane.example/"));
}

QUrl feedbackURL() {
    return QUrl(QStringLiteral("mailto:feedback@tolvane.example"));
}

void openURL(const QUrl& url) {
    if (base::UserDefaults::standard().boolForKey(kWindowedPlayerModeKey) && applicationHider()) {
        applicationHider()();
    }
    QDesktopServices::openUrl(url);
}

void setApplicationHider(std::function<void()> hide) {
    applicationHider() = std::move(hide);
}

}  // namespace tolvane::app
