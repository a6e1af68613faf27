/*
 * Creates a runtime receiver from the player's settings and wraps it. The wrapper destroys the
 * receiver when it is destroyed. It makes frame synchronisers on that receiver which share the
 * same library record.
 */
#include "media/bridges/ndi/VendorNdiReceiver.h"

#include "media/bridges/ndi/VendorNdiFrameSync.h"

namespace tolvane::media::ndi {

std::unique_ptr<VendorNdiReceiver> VendorNdiReceiver::make(
    std::shared_ptr<const NdiLibrary> library, const ReceiverSettings& settings) {
    c::RecvCreateV3 create;
    // These pointers borrow the settings' strings, so they are valid only while settings lives.
    // That covers the create call below.
    create.sourceToConnectTo.name = settings.sourceName.c_str();
    create.colorFormat = c::kColorFormatBGRXBGRA;
    // Every bandwidth other than lowest is mapped to the runtime's highest.
    create.bandwidth =
        settings.bandwidth == Bandwidth::lowest ? c::kBandwidthLowest : c::kBandwidthHighest;
    create.allowVideoFields = false;
    create.receiverName = settings.receiverName.c_str();
    c::RecvInstance instance = library->fn.recvCreateV3(&create);
    if (!instance)
        return nullptr;
    return std::unique_ptr<VendorNdiReceiver>(new VendorNdiReceiver(std::move(library), instance));
}

VendorNdiReceiver::VendorNdiReceiver(std::shared_ptr<const NdiLibrary> library,
                                     c::RecvInstance instance)
    : library_(std::move(library)), instance_(instance) {}

VendorNdiReceiver::~VendorNdiReceiver() {
    library_->fn.recvDestroy(instance_);
}

std::unique_ptr<FrameSync> VendorNdiReceiver::makeFrameSync() {
    // The synchroniser gets the raw receiver handle without taking ownership of it, so this
    // receiver must outlive it.
    return VendorNdiFrameSync::make(library_, instance_);
}

}  // namespace tolvane::media::ndi
