/*
 * Shows the acknowledgements text in a read-only plain-text view that fills a panel window. The
 * default constructor builds the text from the licence files through acknowledgementsText(), and
 * the other constructor takes ready text. The window gets a starting size in the constructor and
 * is locked to its size when it appears.
 */
#include "app/panels/AcknowledgementsViewController.h"

#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "app/panels/AcknowledgementsText.h"

namespace tolvane::app {

namespace {
constexpr int textInset = 20;
constexpr int textPointSize = 12;
}  // namespace

AcknowledgementsViewController::AcknowledgementsViewController(QWidget* parent)
    : AcknowledgementsViewController(acknowledgementsText(), parent) {}

AcknowledgementsViewController::AcknowledgementsViewController(const QString& text, QWidget* parent)
    : DarkViewController(parent) {
    setWindowTitle(QStringLiteral("Acknowledgements"));
    makePanelWindow(*this);
    textView = new QPlainTextEdit(this);
    textView->setReadOnly(true);
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSize(textPointSize);
    font.setWeight(QFont::Normal);
    textView->setFont(font);
    textView->setForegroundRole(QPalette::WindowText);
    textView->document()->setDocumentMargin(textInset);
    textView->setPlainText(text);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(textView);
    resize(520, 480);
}

void AcknowledgementsViewController::viewDidAppear(bool animated) {
    DarkViewController::viewDidAppear(animated);
    // Fixing the size only after the window has appeared keeps the size it actually got, so the
    // panel cannot be resized afterwards.
    setFixedSize(size());
    textView->setFocus(Qt::OtherFocusReason);
}

}  // namespace tolvane::app
