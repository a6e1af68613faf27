/*
 * Turns the player's controller links into what one output's notice area shows, using only the
 * given map and the output's local name.
 */
#include "output/overlay/ControllerNotice.h"

namespace tolvane::output {

ControllerNotice controllerNotice(bool hasSubscribers, const ControllerLinks& links,
                                  const std::string& localName) {
    if (!hasSubscribers || links.empty()) {
        return {};
    }
    ControllerNotice notice;
    notice.held = true;
    // Any link at all marks every output as held; an output without its own link keeps both names
    // empty.
    if (const auto found = links.find(localName); found != links.end()) {
        notice.sourceName = found->second.baseName;
        notice.playerName = found->second.playerName;
    }
    return notice;
}

}  // namespace tolvane::output
