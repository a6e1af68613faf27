/*
 * Maps each view kind to the render stack name it reports; a stopped view gets no name.
 */
#include "output/render/SceneViewKind.h"

namespace tolvane::output {

std::optional<std::string> renderStackName(SceneViewKind kind) {
    switch (kind) {
        case SceneViewKind::openGL:
            return "OpenGL";
        case SceneViewKind::raster:
            return "CoreGraphics";
        case SceneViewKind::none:
            break;
    }
    return std::nullopt;
}

}  // namespace tolvane::output
