#pragma once

#include <memory>

#include "media/bridges/ndi/NdiLibrary.h"
#include "media/bridges/ndi/NdiRuntime.h"

namespace tolvane::media::ndi {

// The installed NDI runtime behind the player's runtime interface. Every object it makes keeps
// the library record it calls through, so they may outlive the runtime object itself.
class VendorNdiRuntime final : public Runtime {
  public:
    explicit VendorNdiRuntime(std::shared_ptr<const NdiLibrary> library);

    std::optional<std::string> version() const override;
    std::unique_ptr<Finder> makeFinder() override;
    std::unique_ptr<Receiver> makeReceiver(const ReceiverSettings& settings) override;

    const NdiLibrary& library() const { return *library_; }

  private:
    std::shared_ptr<const NdiLibrary> library_;
};

}  // namespace tolvane::media::ndi
