/*
 * Builds the settings panel and keeps its two switches in step with the user defaults. The
 * constructor lays out the name, the version and two switch groups, each a ToggleButton above a
 * wrapped explanation; a click flips the switch and writes its new value to the defaults.
 * refresh() reads both keys back and relabels the buttons. It runs on each viewWillAppear, and on
 * every change notification from the defaults once the observer has been registered there.
 */
#include "app/panels/MoreViewController.h"

#include <QLabel>
#include <QVBoxLayout>

#include "app/panels/IdentityLabels.h"
#include "app/panels/NdiVersionLine.h"
#include "app/startup/RegisteredDefaults.h"
#include "app/views/ToggleButton.h"
#include "base/UserDefaults.h"

namespace tolvane::app {

namespace {

constexpr int nameLabelPointSize = 20;

// Creates a group widget holding a new button and label and hands both back through the reference
// parameters, so the call sets the caller's member pointers.
QWidget* switchGroup(QWidget* parent, ToggleButton*& button, QLabel*& label,
                     const QString& explanation) {
    auto* group = new QWidget(parent);
    button = new ToggleButton(group);
    label = new QLabel(explanation, group);
    label->setWordWrap(true);
    auto* layout = new QVBoxLayout(group);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(button);
    layout->addWidget(label);
    return group;
}

}  // namespace

// A null defaults or center falls back to the shared instance; the references kept here must
// outlive the panel.
MoreViewController::MoreViewController(QWidget* parent, base::UserDefaults* defaults,
                                       base::NotificationCenter* center, const QString* ndiLine)
    : DarkViewController(parent),
      defaults_(defaults ? *defaults : base::UserDefaults::standard()),
      center_(center ? *center : base::NotificationCenter::defaultCenter()) {
    appNameLabel = makeRoleNameLabel(this, nameLabelPointSize);
    // A caller may pass the NDI line; otherwise the line computed once for this machine is used.
    appVersionLabel = makeVersionLabel(this, ndiLine ? *ndiLine : ndiVersionLine());

    remoteControlGroupView =
        switchGroup(this, remoteControlEnabledButton, remoteControlEnabledLabel,
                    QStringLiteral("A controller on the network can find this player and "
                                   "tell it what to play."));
    autoResumeGroupView =
        switchGroup(this, autoResumeEnabledButton, autoResumeEnabledLabel,
                    QStringLiteral("Each screen picks up what it last played when the player "
                                   "starts again."));
    connect(remoteControlEnabledButton, &QPushButton::clicked, this,
            [this] { changedRemoteControlEnabled(); });
    connect(autoResumeEnabledButton, &QPushButton::clicked, this,
            [this] { changedAutoResumeEnabled(); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->addWidget(appNameLabel);
    layout->addWidget(appVersionLabel);
    layout->addSpacing(16);
    layout->addWidget(remoteControlGroupView);
    layout->addSpacing(12);
    layout->addWidget(autoResumeGroupView);
    layout->addStretch(1);
}

void MoreViewController::viewWillAppear(bool animated) {
    DarkViewController::viewWillAppear(animated);
    refresh();
    // Once is enough: every further registration would only repeat the same refresh.
    if (!defaultsObserver_) {
        defaultsObserver_ =
            center_.observe(std::string(base::UserDefaults::didChangeNotification), &defaults_,
                            [this](const base::Notification&) { refresh(); });
    }
}

void MoreViewController::refresh() {
    // The remote-control group is made visible on every refresh, whatever hid it before.
    if (remoteControlGroupView->isHidden()) {
        remoteControlGroupView->setHidden(false);
    }
    // Both switches follow the stored values, not their previous state, so a change made elsewhere
    // replaces what the panel showed.
    remoteControlEnabledButton->setOn(defaults_.boolForKey(kRemoteControlEnabledKey));
    autoResumeEnabledButton->setOn(defaults_.boolForKey(kAutoResumeEnabledKey));
    remoteControlEnabledButton->setText(remoteControlEnabledButton->on()
                                            ? QStringLiteral("Remote Control: Enabled")
                                            : QStringLiteral("Remote Control: Disabled"));
    autoResumeEnabledButton->setText(autoResumeEnabledButton->on()
                                         ? QStringLiteral("Auto-Resume: Enabled")
                                         : QStringLiteral("Auto-Resume: Disabled"));
}

void MoreViewController::changedRemoteControlEnabled() {
    toggleDefault(*remoteControlEnabledButton, kRemoteControlEnabledKey);
}

void MoreViewController::changedAutoResumeEnabled() {
    toggleDefault(*autoResumeEnabledButton, kAutoResumeEnabledKey);
}

void MoreViewController::toggleDefault(ToggleButton& button, std::string_view key) {
    // The new value is the opposite of what the button showed, not of the stored value: with the
    // button showing on, the key is set to false.
    button.setOn(!button.on());
    defaults_.set(std::string(key), button.on());
}

}  // namespace tolvane::app
