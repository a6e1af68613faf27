#pragma once

namespace tolvane::output {

// Which of a player window's views show besides the overlays: the picture itself, the error
// panel (never shown by any operation) and the resume countdown.
struct PlayerViews {
    bool sceneViewHidden = false;
    bool errorViewHidden = true;
    bool resumingViewHidden = true;
};

}  // namespace tolvane::output
