#pragma once

#include <memory>

class QObject;

namespace tolvane::output {

class DisplayLink;
class PlayerWindow;

// Whether `receiver` is the object a window's display link posts its refreshes to: the posting
// of a refresh is no news about what the output shows.
bool receivesRefreshes(const QObject* receiver);

// A display link for a window on the X server: real v-blanks from X Present, or, where the
// server has no Present, a timer at the screen's refresh rate (said once in the log). Its
// refreshes come on the main thread through a queue of its own.
std::unique_ptr<DisplayLink> makeWindowDisplayLink(PlayerWindow& window);

}  // namespace tolvane::output
