/*
 * Forwards each runtime request to the vendor wrappers, giving every finder and receiver a share
 * of the same library record. version returns the text already held in that record and does not
 * call into the runtime.
 */
#include "media/bridges/ndi/VendorNdiRuntime.h"

#include "media/bridges/ndi/VendorNdiFinder.h"
#include "media/bridges/ndi/VendorNdiReceiver.h"

namespace tolvane::media::ndi {

VendorNdiRuntime::VendorNdiRuntime(std::shared_ptr<const NdiLibrary> library)
    : library_(std::move(library)) {}

std::optional<std::string> VendorNdiRuntime::version() const {
    return library_->version;
}

std::unique_ptr<Finder> VendorNdiRuntime::makeFinder() {
    return VendorNdiFinder::make(library_);
}

std::unique_ptr<Receiver> VendorNdiRuntime::makeReceiver(const ReceiverSettings& settings) {
    return VendorNdiReceiver::make(library_, settings);
}

}  // namespace tolvane::media::ndi
