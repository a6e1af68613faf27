#pragma once

#include <QTabWidget>

namespace tolvane::base {
class UserDefaults;
}

namespace tolvane::app {

// The tabs of the options window; remembers the tab last selected, across launches too.
class PlaybackTabBarController : public QTabWidget {
  public:
    static constexpr const char* selectedIndexKey = "PlaybackTabBarSelectedIndex";

    // nullptr: the standard defaults.
    explicit PlaybackTabBarController(QWidget* parent = nullptr,
                                      base::UserDefaults* defaults = nullptr);

    // Call once the tabs are added: selects the remembered tab (a remembered index that names
    // no tab is ignored), and from then on remembers every selection.
    void viewDidLoad();

  private:
    base::UserDefaults& defaults_;
    bool loaded_ = false;
};

}  // namespace tolvane::app
