/*
 * Connects one DDC bus monitor, named by its bus index, to BrightnessControl; the referenced bus
 * must outlive it.
 */
#pragma once

#include "output/brightness/BrightnessControl.h"
#include "output/brightness/DdcBus.h"

namespace tolvane::output {

// An external monitor's luminance over DDC/CI.
class DdcBrightness final : public BrightnessControl {
  public:
    DdcBrightness(DdcBus& bus, int index) : bus_(bus), index_(index) {}

    std::optional<double> read() override;
    bool write(double value) override;

  private:
    DdcBus& bus_;
    int index_;
};

}  // namespace tolvane::output
