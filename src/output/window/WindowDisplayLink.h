#pragma once

#include <memory>

namespace tolvane::output {

class DisplayLink;
class PlayerWindow;

// A display link for a window on the X server: real v-blanks from X Present, or, where the
// server has no Present, a timer at the screen's refresh rate (said once in the log). Its
// refreshes come on the main thread through a queue of its own.
std::unique_ptr<DisplayLink> makeWindowDisplayLink(PlayerWindow& window);

}  // namespace tolvane::output
