/*
 * Remembers the selected tab of the options window in the user defaults. Selections are stored
 * only after viewDidLoad() has run, and viewDidLoad() restores the stored index when it names an
 * existing tab.
 */
#include "app/panels/PlaybackTabBarController.h"

#include "app/views/DarkViewController.h"
#include "base/UserDefaults.h"

namespace tolvane::app {

PlaybackTabBarController::PlaybackTabBarController(QWidget* parent, base::UserDefaults* defaults)
    : QTabWidget(parent), defaults_(defaults ? *defaults : base::UserDefaults::standard()) {
    // Without a parent the tab widget is a window of its own, so it gets the panel window setup.
    if (!parent) {
        makePanelWindow(*this);
    }
    connect(this, &QTabWidget::currentChanged, this, [this](int index) {
        // Adding the first tab selects it; that is no choice worth remembering.
        if (loaded_ && index >= 0) {
            defaults_.set(selectedIndexKey, index);
        }
    });
}

void PlaybackTabBarController::viewDidLoad() {
    loaded_ = true;
    const std::int64_t stored = defaults_.integerForKey(selectedIndexKey);
    if (stored >= 0 && stored < count()) {
        setCurrentIndex(static_cast<int>(stored));
    }
}

}  // namespace tolvane::app
