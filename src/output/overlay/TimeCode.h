#pragma once

#include <string>

namespace tolvane::output {

// "hh:mm:ss.mmm" of the magnitude of `seconds` (the sign is dropped; hours are not limited to
// two digits). "*" for a value that is not a number or too large to count in milliseconds.
std::string timeCode(double seconds);

}  // namespace tolvane::output
