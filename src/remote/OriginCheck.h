#pragma once

#include <optional>
#include <string_view>

namespace tolvane::remote {

// True when a request's Origin header names a site other than the one the request was sent
// to (its Host header): a page of another site is driving the user's browser against the
// player. Origins are compared by host and port, without regard to case; the opaque origin
// "null" and an origin without a Host to compare with count as another site.
bool isCrossSiteOrigin(std::string_view origin, std::optional<std::string_view> host);

}  // namespace tolvane::remote
