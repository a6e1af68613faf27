/*
 * Builds the About panel from the role name label, the version label and three buttons. The window
 * is kept as a single lazily made instance and presented over a given window's screen. The
 * acknowledgements panel is reused while it stays open and is made again after it has been closed.
 */
#include "app/panels/AboutViewController.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include "app/panels/AcknowledgementsViewController.h"
#include "app/panels/IdentityLabels.h"
#include "app/panels/NdiVersionLine.h"
#include "app/startup/Website.h"
#include "app/views/DarkViewController.h"
#include "app/views/PanelPlacement.h"
#include "base/DisplayName.h"

namespace tolvane::app {

namespace {
constexpr int nameLabelPointSize = 24;
}  // namespace

// Delegates with the machine's own NDI version line.
AboutViewController::AboutViewController(QWidget* parent)
    : AboutViewController(ndiVersionLine(), parent) {}

AboutViewController::AboutViewController(const QString& ndiLine, QWidget* parent)
    : QWidget(parent) {
    setWindowTitle(QStringLiteral("About ") + QString::fromUtf8(base::displayName()));
    makePanelWindow(*this);

    appNameLabel = makeRoleNameLabel(this, nameLabelPointSize);
    appVersionLabel = makeVersionLabel(this, ndiLine);

    websiteButton = new QPushButton(QStringLiteral("Website"), this);
    feedbackButton = new QPushButton(QStringLiteral("Feedback"), this);
    acknowledgementsButton = new QPushButton(QStringLiteral("Acknowledgements"), this);
    connect(websiteButton, &QPushButton::clicked, this, [this] { openWebsite(); });
    connect(feedbackButton, &QPushButton::clicked, this, [this] { openFeedback(); });
    connect(acknowledgementsButton, &QPushButton::clicked, this,
            [this] { showAcknowledgements(); });

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(websiteButton);
    buttons->addWidget(feedbackButton);
    buttons->addWidget(acknowledgementsButton);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 20);
    layout->addWidget(appNameLabel);
    layout->addWidget(appVersionLabel);
    layout->addSpacing(12);
    layout->addLayout(buttons);
    // The size is fixed only after every widget has been laid out, so the size hint covers all of
    // them.
    setFixedSize(sizeHint());
}

void AboutViewController::openWebsite() {
    openURL(websiteURL());
}

void AboutViewController::openFeedback() {
    openURL(feedbackURL());
}

void AboutViewController::showAcknowledgements() {
    // The guarded pointer turns null when WA_DeleteOnClose deletes the panel on closing, and the
    // next call then makes a fresh panel.
    static QPointer<AcknowledgementsViewController> panel;
    if (!panel) {
        panel = new AcknowledgementsViewController;
        panel->setAttribute(Qt::WA_DeleteOnClose, true);
    }
    presentPanel(*panel, windowHandle());
}

AboutViewController& aboutWindow() {
    // Made on first call and never deleted, so the reference stays valid for the rest of the
    // process.
    static AboutViewController* window = new AboutViewController;
    return *window;
}

void showAboutWindow(QWindow* over) {
    // With no window, or a window without a screen, the primary screen is used; if there is no
    // screen at all, an empty rectangle is passed.
    QScreen* screen = over && over->screen() ? over->screen() : QGuiApplication::primaryScreen();
    presentPanel(aboutWindow(), over, screen ? screen->availableGeometry() : QRect());
}

}  // namespace tolvane::app
