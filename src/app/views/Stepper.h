#pragma once

#include <QSpinBox>

namespace tolvane::app {

// The steppers of the panels; named so that panels and their styles can tell them apart.
class Stepper : public QSpinBox {
  public:
    using QSpinBox::QSpinBox;
};

class HUDStepper : public Stepper {
  public:
    using Stepper::Stepper;
};

}  // namespace tolvane::app
