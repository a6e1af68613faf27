/*
 * A checkable button whose on() caches the checked state on first read, until setOn replaces it.
 */
#include "app/views/ToggleButton.h"

namespace tolvane::app {

ToggleButton::ToggleButton(QWidget* parent) : QPushButton(parent) {
    setCheckable(true);
}

bool ToggleButton::on() {
    if (!on_) {
        on_ = isChecked();
    }
    return *on_;
}

void ToggleButton::setOn(bool on) {
    on_ = on;
    setChecked(on);
}

}  // namespace tolvane::app
