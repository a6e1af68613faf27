#pragma once

#include <QString>

namespace tolvane::app {

// "Version <short> (<build>)", the web site's host, a blank line and the NDI line, as the About
// box and the settings panel show them under the program's name.
QString versionText(const QString& ndiLine);

}  // namespace tolvane::app
