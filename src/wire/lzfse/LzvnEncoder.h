#pragma once

#include "wire/Bytes.h"

namespace tolvane::wire::lzfse {

// The instruction bytes of one LZVN block for src, end instruction included.
Bytes encodeLzvnPayload(ByteView src);

}  // namespace tolvane::wire::lzfse
