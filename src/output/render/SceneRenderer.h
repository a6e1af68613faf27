#pragma once

#include <cstdint>
#include <optional>

#include "image/Image.h"
#include "playback/Frame.h"

namespace tolvane::output {

// The view a scene renderer draws into. Asked for a redraw, it draws by taking
// SceneRenderer::imageToDraw().
class SceneRenderView {
  public:
    virtual ~SceneRenderView() = default;
    virtual void setNeedsDisplay() = 0;
};

// Turns the last frame of an output into the picture its scene view shows: the frame's image,
// with the layout boxes on top when they are switched on, over opaque black. It asks its view
// for a redraw only when something visible changed, so a still output costs nothing.
//
// Main thread only. All geometry and colour correction are already in the frame's image.
class SceneRenderer {
  public:
    // The overlay settings.
    struct EditingInfo {
        bool showLayerFrames = false;
        // The layout boxes of the visible layers and of the canvas, in output pixels.
        image::Image layerFrames;
    };

    explicit SceneRenderer(SceneRenderView& view);
    SceneRenderer(const SceneRenderer&) = delete;
    SceneRenderer& operator=(const SceneRenderer&) = delete;

    // The frame to show; nothing while the output loads or stalls. Every assignment is new
    // content: a frame with an image is drawn, an empty one clears the view to black once.
    void setFrame(std::optional<playback::Frame> frame);
    const std::optional<playback::Frame>& frame() const { return frame_; }
    // Counts the assignments of `frame`: names the content a drawn picture shows.
    std::uint64_t frameSerial() const { return frameSerial_; }

    // Whoever changes these asks the view for a redraw itself.
    const EditingInfo& editingInfo() const { return editingInfo_; }
    void setEditingInfo(EditingInfo info) { editingInfo_ = std::move(info); }
    bool needsRedraw() const { return needsRedraw_; }
    void setNeedsRedraw(bool needsRedraw) { needsRedraw_ = needsRedraw; }

    // The last draw found nothing to show and drew the background alone.
    bool cleared() const { return cleared_; }

    // The frame's image with the overlays, or nothing when there is nothing to show.
    std::optional<image::Image> outputImage() const;

    // A draw of the view: nothing when no redraw is needed; otherwise the picture to show,
    // opaque everywhere. A draw leaves `needsRedraw` as it is.
    std::optional<image::Image> imageToDraw();

    SceneRenderView& renderView() const { return view_; }

  private:
    SceneRenderView& view_;
    std::optional<playback::Frame> frame_;
    std::uint64_t frameSerial_ = 0;
    EditingInfo editingInfo_;
    bool needsRedraw_ = true;
    bool cleared_ = false;
    const image::Image background_;
};

}  // namespace tolvane::output
