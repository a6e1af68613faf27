/*
 * Turns the NDI runtime's version text into the short line the panels show, and keeps the line for
 * this machine in a function-local static so the runtime is asked only once.
 */
#include "app/panels/NdiVersionLine.h"

#include <QRegularExpression>
#include <QStringList>

#include "media/bridges/ndi/NDIVersionString.h"

namespace tolvane::app {

QString ndiVersionLineFor(const std::optional<std::string>& versionText) {
    if (!versionText) {
        return QStringLiteral("NDI Unavailable");
    }
    const QString text = QString::fromStdString(*versionText);
    QStringList taken;
    for (const QString& word :
         text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
        // For "NDI SDK LINUX 5.6.0 abc" this keeps "NDI" and "5.6.0", giving "NDI 5.6.0".
        if (word == QLatin1String("NDI") || word.contains(QLatin1Char('.'))) {
            taken << word;
        }
    }
    return taken.isEmpty() ? text : taken.join(QLatin1Char(' '));
}

const QString& ndiVersionLine() {
    static const QString line = ndiVersionLineFor(media::ndi::NDIVersionString());
    return line;
}

}  // namespace tolvane::app
