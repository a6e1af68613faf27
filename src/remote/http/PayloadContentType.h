#pragma once

#include <optional>
#include <string_view>

#include "wire/PayloadType.h"

namespace tolvane::remote {

// The payload format an HTTP request body is in, from its Content-Type header value: the
// media type before the first ";" (empty pieces dropped), compared exactly, case and spaces
// included. None for a missing, empty or unknown media type.
std::optional<wire::PayloadType> payloadTypeForContentType(std::string_view headerValue);

}  // namespace tolvane::remote
