#pragma once

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <epoxy/gl.h>

#include "image/ColorCube.h"
#include "image/Node.h"
#include "image/gl/LookCubes.h"
#include "image/gl/PassSource.h"
#include "image/gl/ShaderLibrary.h"

namespace tolvane::image::gl {

// The textures a pass's shader reads, made on demand by whoever runs the passes.
class PassTextures {
  public:
    virtual ~PassTextures() = default;
    // True when the node is read from a texture of its own rather than folded into its consumer.
    virtual bool needsTexture(const Node& n) const = 0;
    // The node's texture over its planned region; false when drawing it failed.
    virtual bool material(const Node& n, Material& out) = 0;
    // One texture per plane of a video node's picture (0 for planes that could not be made).
    virtual const std::vector<GLuint>& videoPlanes(const Node& n) = 0;
    virtual GLuint cubeTexture(const std::shared_ptr<const ColorCube>& cube) = 0;
    // The channel table or cube of a colour look over straight inputs from `low` to `high`;
    // nothing when the look is to be computed. `top` is the last step of the look's run.
    virtual std::optional<LookCubes::Baked> bakedLook(const Node& top, const ColorLook& look,
                                                      float low, float high) = 0;
    // The texture of `source` with the look applied before its upload; false where the look is
    // to be read or computed in the shader instead (always unless `source` is a still and the
    // look changes colour and acts on each channel alone).
    virtual bool lookedPixels(const Node& top, const Node& source, const ColorLook& look,
                              Material& out) = 0;
};

// Writes the fragment shader of one pass: the pass root and every per-pixel step below it,
// down to the nodes read from textures, each as a GLSL function of the position.
class PassShaderBuilder {
  public:
    // With `leaveOutClearLayers`, a blend whose upper layer is clear over the whole domain and
    // leaves the lower one as it is gets the lower one's function.
    explicit PassShaderBuilder(PassTextures& textures, bool leaveOutClearLayers = false)
        : textures_(textures), leaveOutClearLayers_(leaveOutClearLayers) {}

    // Adds the functions that evaluate `n` and returns the name of its function. `domain`
    // holds the positions it is called with (infinite when unknown); `centred` says they are
    // all pixel centres.
    std::string emit(const Node& n, bool passRoot, bool centred, const Rect& domain);

    // False when a texture the shader reads could not be made.
    bool ok() const { return ok_; }
    PassSource& source() { return src_; }

  private:
    // A node can be read at pixel centres (then whole texels are fetched without filtering)
    // and elsewhere, and over different sets of positions (its domain); each way gets its own
    // function.
    using Key = std::tuple<const Node*, bool, double, double, double, double>;
    static Key key(const Node& n, bool centred, const Rect& domain);
    bool unitRange(const Node& n);
    bool nearUnitRange(const Node& n);
    std::string uniform(const std::string& type, const std::string& name, int size,
                        std::array<float, 9> v);
    std::string sampler(const std::string& type, const std::string& name, GLenum target,
                        GLuint tex);
    // The uniform block holding a channel table's buffer, declared as `name` when new; its
    // array is the block's name followed by "_t".
    std::string tableBlock(const std::string& name, GLuint buffer);
    std::string textureFunction(const std::string& f, const Material& m, bool centred,
                                const Rect& domain);
    std::string emitTexture(const Node& n, bool centred, const Rect& domain);
    std::string videoBody(const Node& n, const std::string& f, bool centred, const Rect& domain);
    // The body of a run of colour steps topped by `n` read from the look's channel table or
    // cube; empty when the run is computed step by step.
    std::string bakedLookBody(const Node& n, const std::string& f, bool centred,
                              const Rect& domain);

    PassTextures& textures_;
    bool leaveOutClearLayers_;
    PassSource src_;
    std::map<Key, std::string> names_;
    int counter_ = 0;
    bool ok_ = true;
    std::unordered_map<const Node*, bool> unit_;
    // Colour steps of runs that are computed step by step.
    std::unordered_set<const Node*> computedRuns_;
};

// How far beyond 0...1 a baked look's cube reaches for video pictures.
inline constexpr float kVideoOvershoot = 0.5f;

// A pass that clears its target to transparent.
PassSource clearPass();
// The single pass of a bokeh blur of `n` reading `input`.
PassSource bokehBlurPass(const Node& n, const Material& input);
// One direction of a separable gaussian blur of the given sigma reading `input`.
PassSource gaussianBlurPass(double sigma, const Material& input, bool horizontal);

// The complete fragment shader of a pass.
std::string fragmentSource(GlslDialect dialect, const PassSource& s);

}  // namespace tolvane::image::gl
