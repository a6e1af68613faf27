#pragma once

#include <string>

#include "base/coding/Value.h"

namespace tolvane::base::coding {

// Standard base64 with padding (RFC 4648), the form the platform coder used for data in JSON.
std::string base64Encode(const Data& data);

}  // namespace tolvane::base::coding
