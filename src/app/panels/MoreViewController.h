#pragma once

#include <string_view>

#include "app/views/DarkViewController.h"
#include "base/NotificationCenter.h"

class QLabel;

namespace tolvane::base {
class UserDefaults;
}

namespace tolvane::app {

class ToggleButton;

// The settings panel: the program's name and version and the two switches a person at the
// player may change, remote control and auto-resume. The switches follow their defaults, also
// when those change elsewhere while the panel is shown.
class MoreViewController : public DarkViewController {
  public:
    // nullptr: the standard defaults and the default centre.
    explicit MoreViewController(QWidget* parent = nullptr, base::UserDefaults* defaults = nullptr,
                                base::NotificationCenter* center = nullptr,
                                const QString* ndiLine = nullptr);

    void viewWillAppear(bool animated) override;
    void refresh();

    void changedRemoteControlEnabled();
    void changedAutoResumeEnabled();
    // Flips the switch and stores its new value under `key`.
    void toggleDefault(ToggleButton& button, std::string_view key);

    QLabel* appNameLabel = nullptr;
    QLabel* appVersionLabel = nullptr;
    QWidget* remoteControlGroupView = nullptr;
    ToggleButton* remoteControlEnabledButton = nullptr;
    QLabel* remoteControlEnabledLabel = nullptr;
    QWidget* autoResumeGroupView = nullptr;
    ToggleButton* autoResumeEnabledButton = nullptr;
    QLabel* autoResumeEnabledLabel = nullptr;

  private:
    base::UserDefaults& defaults_;
    base::NotificationCenter& center_;
    base::ScopedObserver defaultsObserver_;
};

}  // namespace tolvane::app
