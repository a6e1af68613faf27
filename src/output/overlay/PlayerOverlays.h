#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "image/Image.h"
#include "output/overlay/ControllerNotice.h"
#include "output/overlay/DiagnosticSources.h"
#include "output/overlay/LayoutBoxes.h"
#include "output/overlay/ProgressView.h"

namespace tolvane::output {

// The title of the waiting screen while an output loads its media.
inline constexpr std::string_view kLoadingTitle = "Loading…";
// Shown in the notice area while no controller holds any output.
inline constexpr std::string_view kOptionsHint = "Player options: Ctrl+,";

// Where the resume countdown sits on an output of `width` x `height` pixels: a square a quarter
// of the shorter side across, centred across the output and in the band above the computer's
// name, so the two never cover each other. `top` counts from the output's top edge.
struct CountdownPlacement {
    int left = 0;
    int top = 0;
    int side = 1;
};
CountdownPlacement countdownPlacement(int width, int height);

// What an output shows above its picture, drawn into images that join the frame's recipe so
// they reach the screen through the output's renderer:
// - the waiting screen: the computer's name, a title (the slide's name, or "Loading…" with the
//   name of the layer being loaded and a progress bar), and beside it the notice naming the
//   controller that holds the output or, when none does, the hint about the player's options;
// - the diagnostic text, over everything;
// - the layout boxes, drawn into the picture itself.
// The view controller decides from its playback state what is visible and sets the texts; each
// picture is drawn again only when its text, its visibility or the output's size changed.
// Main thread only.
class PlayerOverlays {
  public:
    // The output's size in pixels, and its pixels per point (the layout boxes' line width).
    void setOutputSize(int width, int height, double scale = 1);
    int width() const { return width_; }
    int height() const { return height_; }

    // The waiting screen and its notice area, shown and hidden together.
    void setOverlayVisible(bool visible);
    bool overlayVisible() const { return overlayVisible_; }

    // The computer's name (with "#" and the output number from the second output on), set at
    // each appearance of the view; visible while remote control is on.
    void setIdentificationText(std::string text);
    void setIdentificationVisible(bool visible);
    const std::string& identificationText() const { return identification_.text; }
    bool identificationVisible() const { return identification_.visible; }

    // The slide's name, kLoadingTitle, or empty.
    void setTitleText(std::string text);
    const std::string& titleText() const { return title_.text; }
    // The name of the layer being loaded; none: no text at all.
    void setProgressLabelText(std::optional<std::string> text);
    const std::optional<std::string>& progressLabelText() const { return progressLabelText_; }

    ProgressView& progressView() { return progressView_; }
    void setProgressVisible(bool visible);
    bool progressVisible() const { return progressVisible_; }

    // Loading started or progressed: the loading title, the bar following `progress`, and the
    // layer's name (empty for a layer without a name; none when nothing is being loaded).
    void showLoading(std::shared_ptr<const media::DownloadProgress> progress,
                     std::optional<std::string> layerName);
    // Loading ended: the bar goes; the texts stay until the next slide or loading sets them.
    void hideLoading() { setProgressVisible(false); }

    void setControllerNotice(const ControllerNotice& notice);
    const ControllerNotice& controllerNotice() const { return notice_; }
    void setOptionsHint(std::string text);
    const std::string& optionsHint() const { return hint_.text; }

    // Why the output's media could not be had ("name: reason"), under the title while
    // nothing loads; empty: no line.
    void setLoadErrorText(std::string text);
    const std::string& loadErrorText() const { return loadError_.text; }

    // Hidden while empty.
    void setDiagnosticText(std::string text);
    const std::string& diagnosticText() const { return diagnostics_.text; }
    bool diagnosticTextVisible() const { return !diagnostics_.text.empty(); }

    const LayoutBoxes& layoutBoxes() const { return layoutBoxes_; }

    // The diagnostics of one frame update: the text for the switches in force (`outputValues`
    // gives the output's own values and is asked only while a record is in force) and the
    // layout boxes, which follow their switch with the objects of `root` and `canvas` at the
    // moment it changes. True when the boxes changed.
    bool updateDiagnostics(const std::optional<state::PlaybackDiagnosticOverlay>& switches,
                           const std::function<DiagnosticInputs()>& outputValues,
                           playback::FrameSourceCompositing* root,
                           const std::shared_ptr<const playback::LayoutEditing>& canvas,
                           const SlideOfQueuedItem& slideOfQueuedItem = {});

    // True when compose() would give another picture than the last one: a text, a visibility
    // or the size changed, the loading progress moved, or a bar without known size runs.
    bool needsRedraw() const;

    // The visible overlays over `frame` (empty: nothing under them, as while the picture is
    // hidden); `time` (seconds) moves the bar of a transfer of unknown size.
    image::Image compose(const image::Image& frame, double time = 0);

  private:
    struct Label {
        std::string text;
        bool visible = true;
        image::Image picture;  // placed in the output; drawn again when `dirty`
        bool dirty = true;
    };
    static Label labelWith(std::string text) {
        Label label;
        label.text = std::move(text);
        return label;
    }
    static void setText(Label& label, std::string text, bool& changed);
    void drawDirtyLabels();
    image::Image progressBar(double time) const;

    int width_ = 0;
    int height_ = 0;
    double scale_ = 1;
    bool overlayVisible_ = false;
    Label identification_;
    Label title_;
    Label progressLabel_;
    Label loadError_;
    std::optional<std::string> progressLabelText_;
    Label noticeSource_;
    Label noticePlayer_;
    Label hint_ = labelWith(std::string(kOptionsHint));
    Label diagnostics_;
    ControllerNotice notice_;
    ProgressView progressView_;
    bool progressVisible_ = false;
    LayoutBoxes layoutBoxes_;

    bool changed_ = true;
    std::optional<ProgressIndicator> drawnIndicator_;
};

}  // namespace tolvane::output
