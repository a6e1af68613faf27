/*
 * Builds the labels that show the program's identity: the role name from the current
 * ApplicationIdentity, and the version text that joins the short and build versions, the web
 * site's host and the NDI line the caller gives.
 */
#include "app/panels/IdentityLabels.h"

#include <QLabel>

#include "app/startup/Website.h"
#include "state/ApplicationIdentity.h"

namespace tolvane::app {

QString versionText(const QString& ndiLine) {
    const state::ApplicationIdentity& identity = state::ApplicationIdentity::current();
    // With short version 2.1 and build 45, the text begins "Version 2.1 (45)", then the host on
    // the next line, an empty line, and ndiLine unchanged.
    return QStringLiteral("Version ") + QString::fromStdString(identity.shortVersion) +
           QStringLiteral(" (") + QString::fromStdString(identity.buildVersion) +
           QStringLiteral(")\n") + websiteURL().host() + QStringLiteral("\n\n") + ndiLine;
}

QLabel* makeRoleNameLabel(QWidget* parent, int pointSize) {
    auto* label = new QLabel(parent);
    label->setAlignment(Qt::AlignCenter);
    QFont font = label->font();
    font.setPointSize(pointSize);
    font.setBold(true);
    label->setFont(font);
    label->setText(
        QString::fromStdString(state::ApplicationIdentity::current().uppercasedRoleName));
    return label;
}

QLabel* makeVersionLabel(QWidget* parent, const QString& ndiLine) {
    auto* label = new QLabel(versionText(ndiLine), parent);
    label->setAlignment(Qt::AlignCenter);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

}  // namespace tolvane::app
