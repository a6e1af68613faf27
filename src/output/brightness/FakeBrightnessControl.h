#pragma once

#include <vector>

#include "output/brightness/BrightnessControl.h"

namespace tolvane::output {

// A display brightness held in memory; `value` none makes it unreadable.
class FakeBrightnessControl final : public BrightnessControl {
  public:
    explicit FakeBrightnessControl(std::optional<double> value = 1.0) : value(value) {}

    std::optional<double> value;
    bool refusesWrites = false;
    std::vector<double> writes;

    std::optional<double> read() override { return value; }
    bool write(double v) override {
        writes.push_back(v);
        if (refusesWrites) {
            return false;
        }
        value = v;
        return true;
    }
};

}  // namespace tolvane::output
