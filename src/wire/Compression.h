#pragma once

#include <cstddef>

#include "wire/Bytes.h"
#include "wire/PayloadType.h"

namespace tolvane::wire {

// Payloads up to this size always travel plain.
inline constexpr std::size_t kLargestPlainOnlyPayload = 1472;
// Payloads from this size on that were requested plain go LZFSE-compressed.
inline constexpr std::size_t kSmallestAutoCompressedPayload = 9001;

struct EncodedPayload {
    PayloadType format;
    Bytes bytes;
};

// The format a plain request becomes at this payload size (plain formats switch to LZFSE from
// kSmallestAutoCompressedPayload on); every other format stays.
PayloadType formatForSize(PayloadType requested, std::size_t payloadSize);

// Compresses an encoded payload with its format's algorithm into a buffer of the payload's own
// size. Small payloads, plain formats and payloads that do not shrink into that buffer go
// plain, in the plain format of their encoding. (`none` is taken as plain JSON.)
EncodedPayload compress(Bytes encoded, PayloadType format);

}  // namespace tolvane::wire
