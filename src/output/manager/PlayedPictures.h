#pragma once

#include "image/Geometry.h"
#include "media/player/PictureMemory.h"

namespace tolvane::model {
class Composition;
}

namespace tolvane::output {

// What an output showing `composition` on `scene` plays, for sizing the decoders' picture
// memory: the scene's pixels, and whether any layer of the show is a clip, a stream or a live
// input.
media::PlayingOutput playedPictures(model::Composition* composition, const image::Rect& scene);

}  // namespace tolvane::output
