#pragma once

#include <optional>

namespace tolvane::output {

// The brightness of one display, from 0 (dark) to 1 (full).
class BrightnessControl {
  public:
    virtual ~BrightnessControl() = default;

    // None when the display's brightness cannot be read.
    virtual std::optional<double> read() = 0;

    // `value` is within 0...1. False when the display did not take it.
    virtual bool write(double value) = 0;
};

}  // namespace tolvane::output
