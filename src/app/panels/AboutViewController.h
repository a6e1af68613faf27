#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class QWindow;

namespace tolvane::app {

// The About box: the program's role word, its version, the web site and the NDI runtime found,
// with buttons for the web site, feedback by e-mail and the acknowledgements.
class AboutViewController : public QWidget {
  public:
    // `ndiLine`: the NDI runtime's version line (the machine's own when left out).
    explicit AboutViewController(QWidget* parent = nullptr);
    AboutViewController(const QString& ndiLine, QWidget* parent);

    QLabel* appNameLabel = nullptr;
    QLabel* appVersionLabel = nullptr;
    QPushButton* websiteButton = nullptr;
    QPushButton* feedbackButton = nullptr;
    QPushButton* acknowledgementsButton = nullptr;

    void openWebsite();
    void openFeedback();
    void showAcknowledgements();
};

// The one About window of the process, made on first use. When it is not on screen it is
// centred first, on the screen of `over` (the player window it is asked for at; none: the
// primary screen); then it is shown and brought forward.
AboutViewController& aboutWindow();
void showAboutWindow(QWindow* over = nullptr);

}  // namespace tolvane::app
