#pragma once

#include <QPushButton>

#include <optional>

namespace tolvane::app {

// A switch button whose on/off value is cached apart from its look: code reads the switch
// through on(), which a click does not change until the action sets it.
class ToggleButton : public QPushButton {
  public:
    explicit ToggleButton(QWidget* parent = nullptr);

    // Unset: takes the button's current state and keeps it.
    bool on();
    // Keeps the value and shows it.
    void setOn(bool on);

  private:
    std::optional<bool> on_;
};

}  // namespace tolvane::app
