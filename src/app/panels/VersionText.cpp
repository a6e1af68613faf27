/*
 * Formats the version block shown under the program's name: the short and build versions from the
 * current ApplicationIdentity, the web site's host, a blank line, then the caller's NDI line.
 */
#include "app/panels/VersionText.h"

#include "app/startup/Website.h"
#include "state/ApplicationIdentity.h"

namespace tolvane::app {

QString versionText(const QString& ndiLine) {
    const state::ApplicationIdentity& identity = state::ApplicationIdentity::current();
    return QStringLiteral("Version ") + QString::fromStdString(identity.shortVersion) +
           QStringLiteral(" (") + QString::fromStdString(identity.buildVersion) +
           QStringLiteral(")\n") + websiteURL().host() + QStringLiteral("\n\n") + ndiLine;
}

}  // namespace tolvane::app
