#pragma once

#include <string>
#include <string_view>

namespace tolvane::base {

// A 7-character name part derived only from a URL's absolute string: equal strings give equal
// keys on every machine and in every run, so cached copies are found again after a restart.
std::string urlCacheKey(std::string_view absoluteString);

}  // namespace tolvane::base
