#pragma once

#include <string_view>

namespace tolvane::base {

// Names the calling thread for debuggers and `top -H` (the kernel keeps 15 bytes).
void setCurrentThreadName(std::string_view name);

}  // namespace tolvane::base
