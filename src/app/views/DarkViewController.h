#pragma once

#include <QWidget>

class QTableView;

namespace tolvane::app {

// Base of the panels: turns Qt's show, hide and resize events into hooks that subclasses
// override, calling the base first.
class DarkViewController : public QWidget {
  public:
    explicit DarkViewController(QWidget* parent = nullptr);

    // Just before the panel is shown.
    virtual void viewWillAppear(bool animated);
    // Once the panel is on screen (the turn after it was shown).
    virtual void viewDidAppear(bool animated);
    // When the panel is being hidden.
    virtual void viewWillDisappear(bool animated);
    // After the panel's size changed and its children were laid out.
    virtual void viewDidLayoutSubviews();

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};

// A panel whose content is one table.
class DarkTableViewController : public DarkViewController {
  public:
    explicit DarkTableViewController(QWidget* parent = nullptr) : DarkViewController(parent) {}

    QTableView* tableView = nullptr;
};

// Makes `window` a panel window: it stays above the full-screen players while shown, and its
// being open never keeps the program running.
void makePanelWindow(QWidget& window);

}  // namespace tolvane::app
