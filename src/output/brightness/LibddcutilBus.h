#pragma once

#include <map>

#include "output/brightness/DdcBus.h"

namespace tolvane::output {

// DDC/CI through libddcutil. The monitors are detected once, on first use (detection probes
// every I2C bus and takes a while); each read or write opens the monitor for that call only.
class LibddcutilBus final : public DdcBus {
  public:
    LibddcutilBus() = default;
    ~LibddcutilBus() override;
    LibddcutilBus(const LibddcutilBus&) = delete;
    LibddcutilBus& operator=(const LibddcutilBus&) = delete;

    std::vector<Display> displays() override;
    std::optional<Level> readBrightness(int index) override;
    bool writeBrightness(int index, std::uint16_t value) override;

  private:
    void detect();

    bool detected_ = false;
    void* list_ = nullptr;  // the library's display list, kept for its display references
    std::vector<Display> displays_;
};

}  // namespace tolvane::output
