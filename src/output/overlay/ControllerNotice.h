#pragma once

#include <map>
#include <string>

namespace tolvane::output {

// The controller that holds an output: its base name and the name it gives the player.
struct ControllerLink {
    std::string baseName;
    std::string playerName;
    bool operator==(const ControllerLink&) const = default;
};

// Controller links of the whole player, by the local name of the output they hold.
using ControllerLinks = std::map<std::string, ControllerLink, std::less<>>;

// What the notice area of one output shows: the controller notice with its two names, or, when
// no controller holds any output, the hint about the player's own options.
struct ControllerNotice {
    bool held = false;
    std::string sourceName;  // the controller's base name
    std::string playerName;  // the name the controller gives this output
    bool operator==(const ControllerNotice&) const = default;
};

// While the player has subscribers and any output is held, every output shows the notice, with
// empty names when its own output has no link.
ControllerNotice controllerNotice(bool hasSubscribers, const ControllerLinks& links,
                                  const std::string& localName);

}  // namespace tolvane::output
