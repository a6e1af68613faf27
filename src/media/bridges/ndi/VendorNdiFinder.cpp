/*
 * Wraps the runtime's source finder. make builds the wrapper only when the runtime returns an
 * instance. The destructor destroys that instance through the same shared library record.
 * currentSources copies out the names the runtime lists at the time it is called.
 */
#include "media/bridges/ndi/VendorNdiFinder.h"

namespace tolvane::media::ndi {

std::unique_ptr<VendorNdiFinder> VendorNdiFinder::make(std::shared_ptr<const NdiLibrary> library) {
    const c::FindCreate settings{true, nullptr, nullptr};
    c::FindInstance instance = library->fn.findCreateV2(&settings);
    if (!instance)
        return nullptr;
    return std::unique_ptr<VendorNdiFinder>(new VendorNdiFinder(std::move(library), instance));
}

VendorNdiFinder::VendorNdiFinder(std::shared_ptr<const NdiLibrary> library,
                                 c::FindInstance instance)
    : library_(std::move(library)), instance_(instance) {}

VendorNdiFinder::~VendorNdiFinder() {
    library_->fn.findDestroy(instance_);
}

std::vector<std::string> VendorNdiFinder::currentSources() {
    std::uint32_t count = 0;
    // A null array gives an empty list. The names are copied into std::string, so the runtime's
    // array is not held past this call. Entries with a null name are skipped, so the list can be
    // shorter than count.
    const c::Source* sources = library_->fn.findGetCurrentSources(instance_, &count);
    std::vector<std::string> names;
    if (!sources)
        return names;
    names.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        if (sources[i].name)
            names.emplace_back(sources[i].name);
    }
    return names;
}

}  // namespace tolvane::media::ndi
