#pragma once

#include <memory>

#include "media/bridges/ndi/NdiLibrary.h"
#include "media/bridges/ndi/NdiRuntime.h"

namespace tolvane::media::ndi {

// The runtime's source finder: local sources shown, no group filter, no extra addresses.
class VendorNdiFinder final : public Finder {
  public:
    // None when the runtime makes no finder.
    static std::unique_ptr<VendorNdiFinder> make(std::shared_ptr<const NdiLibrary> library);
    ~VendorNdiFinder() override;
    VendorNdiFinder(const VendorNdiFinder&) = delete;
    VendorNdiFinder& operator=(const VendorNdiFinder&) = delete;

    std::vector<std::string> currentSources() override;

  private:
    VendorNdiFinder(std::shared_ptr<const NdiLibrary> library, c::FindInstance instance);

    std::shared_ptr<const NdiLibrary> library_;
    c::FindInstance instance_;
};

}  // namespace tolvane::media::ndi
