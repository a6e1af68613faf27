#pragma once

#include <memory>
#include <optional>
#include <string>

namespace tolvane::output {

class PlayerWindow;

// What a player window shows: one output's view. The window owns it and tells it when it is
// shown, hidden and about to close; the content reaches the window's display link and
// surface through the window. Main thread only.
class PlayerWindowContent {
  public:
    virtual ~PlayerWindowContent() = default;

    virtual void windowShown(PlayerWindow& window) = 0;
    virtual void windowHidden(PlayerWindow& window) = 0;
    virtual void windowWillClose(PlayerWindow& window) = 0;
    // A click with the primary button on the window.
    virtual void windowClicked(PlayerWindow& window) { (void)window; }

    // The number of the output shown (0 for the first); none while the content has no output.
    virtual std::optional<int> outputTag() const = 0;
    // The name under which the playback server holds the output ("Mac", "Mac#2", ...).
    virtual std::string outputLocalName() const = 0;
};

// Makes the content of each new player window; the output's number is the content's choice
// (the lowest number no other output holds).
class PlayerWindowContentFactory {
  public:
    virtual ~PlayerWindowContentFactory() = default;
    virtual std::unique_ptr<PlayerWindowContent> makeContent(PlayerWindow& window) = 0;
};

// The controller that has taken over an output, as the window title names it.
struct ControllingPeer {
    std::string playerName;
    std::string baseName;
};

// Which controller drives an output, by the output's local name; the playback server answers.
class ControllingPeers {
  public:
    virtual ~ControllingPeers() = default;
    virtual std::optional<ControllingPeer> controllingPeer(const std::string& localName) const = 0;
};

}  // namespace tolvane::output
