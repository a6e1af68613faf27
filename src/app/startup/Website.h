#pragma once

#include <QUrl>

#include <functional>

namespace tolvane::app {

// The product's web site and the makers' feedback address.
QUrl websiteURL();
QUrl feedbackURL();

// Opens the URL in the desktop's default application for it (a web page in the browser, a mail
// address in the mail program). In windowed mode the players are hidden first, so the page
// comes up in front of them.
void openURL(const QUrl& url);

// How openURL hides the players; installed by the window layer.
void setApplicationHider(std::function<void()> hide);

}  // namespace tolvane::app
