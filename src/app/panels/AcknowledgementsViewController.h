#pragma once

#include "app/views/DarkViewController.h"

class QPlainTextEdit;

namespace tolvane::app {

// The libraries the program is built with, and their licences.
class AcknowledgementsViewController : public DarkViewController {
  public:
    explicit AcknowledgementsViewController(QWidget* parent = nullptr);
    AcknowledgementsViewController(const QString& text, QWidget* parent);

    void viewDidAppear(bool animated) override;

    QPlainTextEdit* textView = nullptr;
};

}  // namespace tolvane::app
