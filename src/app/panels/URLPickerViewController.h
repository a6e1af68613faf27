#pragma once

#include <QPointer>
#include <QString>

#include "app/views/DarkViewController.h"

class QLineEdit;
class QPushButton;

namespace tolvane::app {

// Who receives the URL typed into the picker.
class URLPickerViewControllerDelegate {
  public:
    virtual ~URLPickerViewControllerDelegate() = default;
    virtual void openURLString(const QString& text) = 0;
};

// True when the text looks like a URL worth opening: not empty, containing ":", not ending in a
// bare scheme separator (":/" or "://"), and parsing as a URL.
bool urlLooksOpenable(const QString& text);

// The small window in which somebody types the URL of a medium to play. Open stays disabled
// until the text looks usable; pressing it closes the window and hands the text, as typed, to
// the delegate.
class URLPickerViewController : public DarkViewController {
  public:
    explicit URLPickerViewController(QWidget* parent = nullptr);

    // `delegate` is not owned and is dropped when `lifetime` goes away (a weak reference).
    void setDelegate(URLPickerViewControllerDelegate* delegate, QObject* lifetime);

    void viewDidAppear(bool animated) override;
    void updateOpenButton();
    void open();

    QLineEdit* urlField = nullptr;
    QPushButton* openButton = nullptr;

  private:
    URLPickerViewControllerDelegate* delegate_ = nullptr;
    QPointer<QObject> delegateLifetime_;
};

}  // namespace tolvane::app
