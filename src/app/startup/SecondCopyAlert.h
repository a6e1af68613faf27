#pragma once

#include <QString>

#include <chrono>

namespace tolvane::app {

// Long enough for someone at the machine to read it; an unattended start still ends.
inline constexpr std::chrono::seconds kSecondCopyAlertTimeout{60};

// "Only one copy of Tolvane Player can be running at a time." and the line under it.
QString secondCopyMessage();
QString secondCopyInformativeText();

// Tells the person who started a second copy why no new player opened: a modal alert with one
// button, "Quit", above the running copy's full-screen players, which closes by itself after
// `timeout`. The message also goes to standard output for a start nobody watches. Returns when
// the alert has closed. Needs a QApplication.
void showSecondCopyAlert(std::chrono::milliseconds timeout = kSecondCopyAlertTimeout);

}  // namespace tolvane::app
