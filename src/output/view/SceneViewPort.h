#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "image/Geometry.h"
#include "playback/Frame.h"

namespace tolvane::output {

// The view a player's pictures are drawn into, as its view controller uses it: the window's
// renderer behind it, a fake in tests. Main thread.
class SceneViewPort {
  public:
    struct Size {
        double width = 0;
        double height = 0;
    };

    virtual ~SceneViewPort() = default;

    // The picture to show from the next refresh on; none clears it to black.
    virtual void setFrame(std::optional<playback::Frame> frame) = 0;
    // The drawable's size in pixels.
    virtual Size drawableSize() const = 0;
    // "OpenGL" or "CoreGraphics"; none once the view has no renderer.
    virtual std::optional<std::string> renderStack() const = 0;
    // Pictures put on screen so far, and display refreshes at which a new picture was due and
    // did not reach the screen: refreshes the main thread never got to while a new picture
    // waited, and pictures a newer one replaced before they could be drawn. An output at rest
    // misses none.
    virtual std::uint64_t presentedFrames() const { return 0; }
    virtual std::uint64_t missedRefreshes() const { return 0; }
};

}  // namespace tolvane::output
