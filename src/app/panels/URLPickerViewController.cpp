/*
 * Runs the Open URL window. Every edit checks the text again with urlLooksOpenable() and enables
 * Open only when it passes. Return or a click calls open(), which closes the window and passes the
 * text to the delegate if the delegate's lifetime object still exists.
 */
#include "app/panels/URLPickerViewController.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>

namespace tolvane::app {

bool urlLooksOpenable(const QString& text) {
    return !text.isEmpty() && !text.endsWith(QLatin1String("://")) &&
           !text.endsWith(QLatin1String(":/")) && text.contains(QLatin1Char(':')) &&
           QUrl(text, QUrl::StrictMode).isValid();
}

URLPickerViewController::URLPickerViewController(QWidget* parent) : DarkViewController(parent) {
    setWindowTitle(QStringLiteral("Open URL"));
    makePanelWindow(*this);
    urlField = new QLineEdit(this);
    urlField->setMinimumWidth(360);
    openButton = new QPushButton(QStringLiteral("Open"), this);
    openButton->setDefault(true);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(urlField, 1);
    layout->addWidget(openButton);
    connect(urlField, &QLineEdit::textChanged, this, [this] { updateOpenButton(); });
    // Return does not go through the button, so the enabled check is repeated here.
    connect(urlField, &QLineEdit::returnPressed, this, [this] {
        if (openButton->isEnabled()) {
            open();
        }
    });
    connect(openButton, &QPushButton::clicked, this, [this] { open(); });
    updateOpenButton();
}

void URLPickerViewController::setDelegate(URLPickerViewControllerDelegate* delegate,
                                          QObject* lifetime) {
    delegate_ = delegate;
    delegateLifetime_ = lifetime;
}

void URLPickerViewController::viewDidAppear(bool animated) {
    DarkViewController::viewDidAppear(animated);
    setAttribute(Qt::WA_QuitOnClose, false);
}

void URLPickerViewController::updateOpenButton() {
    openButton->setEnabled(urlLooksOpenable(urlField->text()));
}

void URLPickerViewController::open() {
    const QString text = urlField->text();
    // The text is read before close(). The delegate is called only while the lifetime QPointer is
    // non-null, because delegate_ itself is a raw pointer.
    close();
    if (delegate_ && delegateLifetime_) {
        delegate_->openURLString(text);
    }
}

}  // namespace tolvane::app
