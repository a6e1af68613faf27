#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane::remote {

// True when a request's Origin header names a site other than the one the request was sent
// to (its Host header): a page of another site is driving the user's browser against the
// player. Origins are compared by host and port, without regard to case; the opaque origin
// "null" and an origin without a Host to compare with count as another site.
bool isCrossSiteOrigin(std::string_view origin, std::optional<std::string_view> host);

// True when a Host header's value names this player: an IP address literal (IPv6 in
// brackets), "localhost", or one of `ownNames` alone or followed by ".local", each with or
// without a port, names without regard to case. Any other name may be one whose address an
// attacker turned to the player after a browser loaded the attacker's page from it (DNS
// rebinding): such a page passes the Origin check, as its origin is the Host it sends.
bool namesThisPlayer(std::string_view host, const std::vector<std::string>& ownNames);

}  // namespace tolvane::remote
