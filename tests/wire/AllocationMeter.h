#pragma once

#include <cstddef>

namespace tolvane::wire::testing {

// Measures the bytes held through operator new (every C++ allocation of this test program:
// value trees, records, buffers) while a piece of work runs. Allocations the C libraries make
// with malloc are not seen.
class AllocationMeter {
  public:
    AllocationMeter();
    // The most held at once since construction, beyond what was held then.
    std::size_t peakBytes() const;

  private:
    std::size_t baseline_;
};

}  // namespace tolvane::wire::testing
