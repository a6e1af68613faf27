#pragma once

#include <string>

namespace tolvane::app {

// The name of the X display this program's windows are on, as Qt opened it (from "-display"
// or $DISPLAY); empty when the application runs on no X server. Other connections to the
// server use it, so that they reach the same one even when $DISPLAY names none.
std::string openedX11Display();

}  // namespace tolvane::app
