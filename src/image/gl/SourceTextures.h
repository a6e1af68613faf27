#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <epoxy/gl.h>

#include "image/ColorCube.h"
#include "image/Node.h"
#include "image/gl/GlRenderer.h"
#include "image/gl/PairedChroma.h"
#include "image/gl/PassSource.h"
#include "image/gl/TexturePool.h"

namespace tolvane::image::gl {

// Textures of the recipe's sources: pixel buffers, video pictures and colour cubes, sent to the
// GPU once. Colour cubes are held while the CPU-side object lives; pictures while the object
// lives and the renders go on drawing them, so a picture no longer shown (a still of an earlier
// slide that the media cache still holds) takes no texture.
class SourceTextures {
  public:
    SourceTextures(TexturePool& pool, RenderStats& stats, std::string& error)
        : pool_(pool), stats_(stats), error_(error) {}
    ~SourceTextures();
    SourceTextures(const SourceTextures&) = delete;
    SourceTextures& operator=(const SourceTextures&) = delete;

    Material pixels(const Node& n);
    // One texture per plane, in the plane's own layout; where the chroma planes pair, the Cb
    // plane's texture holds both and the Cr plane has none (0).
    const std::vector<GLuint>& videoPlanes(const Node& n);
    GLuint cube(const std::shared_ptr<const ColorCube>& cube);

    // Forgets the render's video nodes and gives back the textures of freed buffers and
    // cubes, and of buffers the render did not draw.
    void endRender();
    std::size_t uploadedSources() const { return uploads_.size(); }
    std::size_t cubeTextures() const { return cubes_.size(); }

  private:
    const std::vector<GLuint>* uploaded(const void* buffer);
    GLuint pairedChroma(const VideoFrame& f);
    void dropDeadUploads();

    TexturePool& pool_;
    RenderStats& stats_;
    std::string& error_;
    GLint maxTextureSize_ = 0;  // asked of the context on first need
    std::unordered_map<const ColorCube*, std::pair<std::weak_ptr<const ColorCube>, GLuint>> cubes_;
    // Uploaded source buffers, kept while the buffer lives and is drawn: buffers are
    // immutable, so a still image under a moving layer is sent to the GPU once, not at every
    // frame.
    struct Upload {
        std::weak_ptr<const void> buffer;
        std::vector<GLuint> textures;
        std::uint64_t drawnIn = 0;  // the last render that drew it
    };
    std::uint64_t render_ = 1;
    std::unordered_map<const void*, Upload> uploads_;
    // The planes of this render's video nodes.
    std::unordered_map<const Node*, std::vector<GLuint>> videoPlanes_;
    // Where paired chroma planes are interleaved before their upload: kept, because a playing
    // video needs as much at every picture.
    std::vector<std::uint8_t> chromaScratch_;
};

}  // namespace tolvane::image::gl
