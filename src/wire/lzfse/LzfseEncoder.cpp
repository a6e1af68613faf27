/*
 * Picks the container by input size: under kStoredInputLimit bytes a stored block, under
 * kLzvnInputLimit one LZVN block, else "bvx2" blocks built by parseMatches feeding an
 * LzfseBlockWriter. LZVN falls back to a stored block when not smaller, and both compressed paths
 * when their output does not fit.
 */
#include "wire/lzfse/LzfseEncoder.h"

#include <cstring>

#include "wire/lzfse/LzfseBlockWriter.h"
#include "wire/lzfse/LzfseFormat.h"
#include "wire/lzfse/LzvnEncoder.h"
#include "wire/lzfse/MatchFinder.h"

namespace tolvane::wire::lzfse {

namespace {

constexpr ParseLimits kLzfseLimits{
    .maxDistance = kMaxDValue,
    .hashedBytes = 4,
    .goodLength = 40,
    .shortMatchMaxDistance = kMaxDValue + 1,
};

// A stored stream is an 8-byte header, the input and a 4-byte end marker, so dst needs src.size()
// + 12 bytes; comparing sizes first keeps the subtraction from wrapping.
std::size_t writeStored(MutableByteView dst, ByteView src) {
    if (src.size() > dst.size() || dst.size() - src.size() < 12)
        return 0;
    std::uint8_t* out = dst.data();
    store32(out, kUncompressedMagic);
    store32(out + 4, static_cast<std::uint32_t>(src.size()));
    if (!src.empty())
        std::memcpy(out + 8, src.data(), src.size());
    store32(out + 8 + src.size(), kEndOfStreamMagic);
    return src.size() + 12;
}

// Layout: magic, raw size and payload size in 12 bytes, then the payload, then the end marker.
std::size_t writeLzvn(MutableByteView dst, ByteView src) {
    const Bytes payload = encodeLzvnPayload(src);
    if (payload.size() >= src.size())
        return writeStored(dst, src);
    const std::size_t total = 12 + payload.size() + 4;
    if (total > dst.size())
        return writeStored(dst, src);
    std::uint8_t* out = dst.data();
    store32(out, kLzvnMagic);
    store32(out + 4, static_cast<std::uint32_t>(src.size()));
    store32(out + 8, static_cast<std::uint32_t>(payload.size()));
    std::memcpy(out + 12, payload.data(), payload.size());
    store32(out + 12 + payload.size(), kEndOfStreamMagic);
    return total;
}

}  // namespace

std::size_t encodeBuffer(MutableByteView dst, ByteView src) {
    // Positions are 32-bit; block sizes are u32 fields.
    if (src.size() >= (std::size_t{1} << 31))
        return 0;
    if (src.size() < kStoredInputLimit)
        return writeStored(dst, src);
    if (src.size() < kLzvnInputLimit)
        return writeLzvn(dst, src);
    LzfseBlockWriter writer(dst.data(), dst.data() + dst.size());
    parseMatches(src.data(), static_cast<std::uint32_t>(src.size()), kLzfseLimits, writer);
    const std::size_t written = writer.finish();
    return written > 0 ? written : writeStored(dst, src);
}

}  // namespace tolvane::wire::lzfse
