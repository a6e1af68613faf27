#include "wire/DecodeLimits.h"

#include <algorithm>

namespace tolvane::wire {

namespace {
// The most a decode holds at its peak per byte of document, measured on the costliest
// documents (a list of small records: 75 bytes per byte; a list of single digits: 20; a real
// show: 9), with the buffers' fixed costs on top.
constexpr std::size_t kPeakBytesPerDocumentByte = 80;
constexpr std::size_t kFixedPeakBytes = 64u << 10;
}  // namespace

std::size_t decodeMemoryClaim(const DecodeLimits& limits, std::size_t payloadSize,
                              bool compressed) {
    if (compressed) {
        return limits.peakBytes;
    }
    const std::size_t perByteLimit =
        (limits.peakBytes - kFixedPeakBytes) / kPeakBytesPerDocumentByte;
    if (payloadSize >= perByteLimit) {
        return limits.peakBytes;
    }
    return kFixedPeakBytes + payloadSize * kPeakBytesPerDocumentByte;
}

}  // namespace tolvane::wire
