#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace tolvane::app {

// "Version <short> (<build>)", the web site's host, a blank line and the NDI line, as the About
// box and the settings panel show them under the program's name.
QString versionText(const QString& ndiLine);

// The role word in capitals, large and bold, centred.
QLabel* makeRoleNameLabel(QWidget* parent, int pointSize);
// versionText, centred and selectable.
QLabel* makeVersionLabel(QWidget* parent, const QString& ndiLine);

}  // namespace tolvane::app
