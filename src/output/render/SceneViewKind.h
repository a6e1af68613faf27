#pragma once

#include <optional>
#include <string>

namespace tolvane::output {

// How a scene view puts pictures on screen.
enum class SceneViewKind {
    openGL,  // a GL context of its own on a render thread
    raster,  // the software path through QPainter, where no GL context could be made
    none,    // stopped: its window went away
};

// The render stack reported for a view kind: "OpenGL", "CoreGraphics" for the raster path
// (the name peers know the software path by), nothing for a stopped view.
std::optional<std::string> renderStackName(SceneViewKind kind);

}  // namespace tolvane::output
