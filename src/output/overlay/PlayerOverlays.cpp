/*
 * Keeps the state of an output's player overlays and composes them over each frame: waiting-screen
 * lines, the loading bar, the controller notice or options hint, diagnostics and layout boxes.
 * Setters only record new text or visibility, mark changed labels dirty and set a shared changed
 * flag. needsRedraw tells the caller whether a frame is due. compose first renders the dirty
 * labels into pictures, then stacks them over the frame and clears the flag. Sizes scale with the
 * output height against a 1080-line layout, so a resize marks every label dirty.
 */
#include "output/overlay/PlayerOverlays.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <algorithm>
#include <cmath>

#include "output/overlay/OverlayPainting.h"

namespace tolvane::output {
namespace {

// The look is laid out for a 1080-pixel-high output and scaled with the output's height.
double unitOf(int height) {
    // Clamped to a height of 1 so an empty output still gives a positive unit; a 2160-high output
    // gives 2.
    return std::max(height, 1) / 1080.0;
}

QFont sansFont(double pixels, bool bold = false) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);
    // Rounded to whole pixels and never below 6, however small the output.
    font.setPixelSize(std::max(6, static_cast<int>(std::lround(pixels))));
    font.setBold(bold);
    return font;
}

QFont monospacedFont(double pixels) {
    // A fixed-pitch font keeps the diagnostic columns lined up.
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(std::max(6, static_cast<int>(std::lround(pixels))));
    return font;
}

// A line of text centred on (centreX, centreY), shrunk to fit `maxWidth`.
image::Image centredLine(const std::string& text, QFont font, QColor color, double centreX,
                         double centreY, int maxWidth, int outputHeight) {
    const QString line = QString::fromStdString(text);
    TextStyle style{.font = fittedFont(font, line, maxWidth), .color = color};
    const image::Image picture = textImage(line, style, maxWidth, outputHeight);
    if (picture.isEmpty()) {
        return picture;
    }
    // Rounded so the nearest-sampled placement lands on whole pixels.
    const double left = std::round(centreX - picture.extent().width / 2);
    const double top = std::round(centreY - picture.extent().height / 2);
    return placedAt(picture, left, top, outputHeight);
}

// Heights of the waiting screen's line centres, as fractions of the output's height from the top.
constexpr double kIdentificationCentre = 0.42;
constexpr double kCountdownCentre = 0.19;

}  // namespace

CountdownPlacement countdownPlacement(int width, int height) {
    // A square a quarter of the shorter side, centred across, with its centre 19% down. For 1920
    // by 1080 the side is 270, at x 825 and top 205 - 135 = 70.
    const int side = std::max(1, std::min(width, height) / 4);
    return {(width - side) / 2, static_cast<int>(std::lround(height * kCountdownCentre)) - side / 2,
            side};
}

void PlayerOverlays::setText(Label& label, std::string text, bool& changed) {
    // Equal text changes nothing, so setting the same text on every frame forces no redraw.
    if (label.text != text) {
        label.text = std::move(text);
        label.dirty = true;
        changed = true;
    }
}

void PlayerOverlays::setOutputSize(int width, int height, double scale) {
    // Negative sizes count as 0. Any change of size or scale invalidates every label's picture,
    // since fonts and positions depend on them.
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (width == width_ && height == height_ && scale == scale_) {
        return;
    }
    width_ = width;
    height_ = height;
    scale_ = scale;
    for (Label* label : {&identification_, &title_, &progressLabel_, &loadError_, &noticeSource_,
                         &noticePlayer_, &hint_, &diagnostics_}) {
        label->dirty = true;
    }
    changed_ = true;
}

void PlayerOverlays::setOverlayVisible(bool visible) {
    if (overlayVisible_ != visible) {
        overlayVisible_ = visible;
        changed_ = true;
    }
}

void PlayerOverlays::setIdentificationText(std::string text) {
    setText(identification_, std::move(text), changed_);
}

void PlayerOverlays::setIdentificationVisible(bool visible) {
    if (identification_.visible != visible) {
        identification_.visible = visible;
        changed_ = true;
    }
}

void PlayerOverlays::setTitleText(std::string text) {
    setText(title_, std::move(text), changed_);
}

void PlayerOverlays::setProgressLabelText(std::optional<std::string> text) {
    // The optional text is kept as given; for none the label shows an empty text.
    progressLabelText_ = std::move(text);
    setText(progressLabel_, progressLabelText_.value_or(""), changed_);
}

void PlayerOverlays::setProgressVisible(bool visible) {
    if (progressVisible_ != visible) {
        progressVisible_ = visible;
        changed_ = true;
    }
}

void PlayerOverlays::showLoading(std::shared_ptr<const media::DownloadProgress> progress,
                                 std::optional<std::string> layerName) {
    // Showing the bar also hides the load error, which compose draws only while the bar is off.
    setTitleText(std::string(kLoadingTitle));
    setProgressVisible(true);
    // Compared by pointer, so setting the same progress object again is no change.
    if (progressView_.progress() != progress) {
        progressView_.setProgress(std::move(progress));
        changed_ = true;
    }
    setProgressLabelText(std::move(layerName));
}

void PlayerOverlays::setControllerNotice(const ControllerNotice& notice) {
    if (notice_ == notice) {
        return;
    }
    notice_ = notice;
    setText(noticeSource_, notice.sourceName, changed_);
    setText(noticePlayer_, notice.playerName, changed_);
    // Set even when both names are unchanged, because a change in held alone still needs a redraw.
    changed_ = true;
}

void PlayerOverlays::setOptionsHint(std::string text) {
    setText(hint_, std::move(text), changed_);
}

void PlayerOverlays::setLoadErrorText(std::string text) {
    setText(loadError_, std::move(text), changed_);
}

void PlayerOverlays::setDiagnosticText(std::string text) {
    setText(diagnostics_, std::move(text), changed_);
}

bool PlayerOverlays::updateDiagnostics(
    const std::optional<state::PlaybackDiagnosticOverlay>& switches,
    const std::function<DiagnosticInputs()>& outputValues, playback::FrameSourceCompositing* root,
    const std::shared_ptr<const playback::LayoutEditing>& canvas,
    const SlideOfQueuedItem& slideOfQueuedItem) {
    std::string text;
    // Without switches the text is emptied and the boxes turn off, so both vanish at the next
    // compose.
    if (switches) {
        // The caller's values come first; the tree then overwrites the groups it fills in.
        DiagnosticInputs inputs = outputValues ? outputValues() : DiagnosticInputs{};
        readFrameSourceTree(inputs, *switches, root, slideOfQueuedItem);
        text = output::diagnosticText(switches, inputs);
    }
    setDiagnosticText(std::move(text));
    const bool boxes = switches && switches->layoutBoxes.value_or(false);
    const bool boxesChanged =
        updateLayoutBoxes(layoutBoxes_, boxes, [&] { return layoutEditingObjects(root, canvas); });
    changed_ = changed_ || boxesChanged;
    // Only the boxes' change is returned; a changed diagnostic text shows up through needsRedraw.
    return boxesChanged;
}

bool PlayerOverlays::needsRedraw() const {
    if (changed_) {
        return true;
    }
    // With nothing changed, only a shown bar can need a frame: an animating indicator always does,
    // and a still one does when it differs from the one last composed or none was composed yet.
    if (!overlayVisible_ || !progressVisible_) {
        return false;
    }
    const ProgressIndicator now = progressView_.indicator();
    return now.animating || !drawnIndicator_ || *drawnIndicator_ != now;
}

void PlayerOverlays::drawDirtyLabels() {
    const double u = unitOf(height_);
    const QColor grey(200, 200, 200);
    // The centred lines of the waiting screen and its notice area: size in pixels at 1080
    // lines, weight, colour, and the height of the line's centre as a fraction from the top.
    struct Line {
        Label& label;
        double size;
        bool bold;
        QColor color;
        double centreY;
    };
    // The load error sits where the bar would be, as it shows only while the bar is hidden; the
    // player name and the hint share a height because only one of them is drawn.
    const Line lines[] = {
        {identification_, 96, true, Qt::white, kIdentificationCentre},
        {title_, 40, false, grey, 0.53},
        {progressLabel_, 24, false, grey, 0.645},
        {loadError_, 28, false, QColor(255, 130, 110), 0.61},
        {noticeSource_, 32, true, Qt::white, 0.86},
        {noticePlayer_, 26, false, grey, 0.90},
        {hint_, 24, false, grey, 0.90},
    };
    // Qt has no fonts without a QGuiApplication: the texts are then left out.
    const bool sized = width_ > 0 && height_ > 0 && qGuiApp;
    for (const Line& line : lines) {
        if (line.label.dirty) {
            // An empty text or an unsized output leaves no picture; otherwise the line is shrunk
            // to 90% of the width and centred across.
            line.label.picture =
                line.label.text.empty() || !sized
                    ? image::Image()
                    : centredLine(line.label.text, sansFont(line.size * u, line.bold), line.color,
                                  width_ / 2.0, height_ * line.centreY,
                                  static_cast<int>(width_ * 0.9), height_);
            // Cleared even when nothing could be drawn, so the label is drawn again only after its
            // next change or a resize.
            line.label.dirty = false;
        }
    }
    if (diagnostics_.dirty) {
        diagnostics_.picture = image::Image();
        if (!diagnostics_.text.empty() && sized) {
            // Diagnostics sit in the top-left corner, a 16-unit margin in, left-aligned on a 60%
            // black backing.
            const int margin = static_cast<int>(std::lround(16 * u));
            const TextStyle style{.font = monospacedFont(18 * u),
                                  .color = Qt::white,
                                  .backing = QColor(0, 0, 0, 153),
                                  .padding = static_cast<int>(std::lround(6 * u)),
                                  .alignment = Qt::AlignLeft};
            diagnostics_.picture =
                placedAt(textImage(QString::fromStdString(diagnostics_.text), style,
                                   width_ - 2 * margin, height_ - 2 * margin),
                         margin, margin, height_);
        }
        diagnostics_.dirty = false;
    }
}

image::Image PlayerOverlays::progressBar(double time) const {
    const double u = unitOf(height_);
    const double barWidth = std::round(width_ * 0.3);
    // At least 2 pixels high so the bar stays visible on small outputs; it spans 30% of the width,
    // centred, with its middle 60% down.
    const double barHeight = std::max(2.0, std::round(6 * u));
    const double left = std::round((width_ - barWidth) / 2);
    const double top = std::round(height_ * 0.60 - barHeight / 2);
    // The top-down position becomes the bottom-up rect the recipes use.
    const image::Rect rect{left, height_ - top - barHeight, barWidth, barHeight};
    const ProgressIndicator indicator = progressView_.indicator();
    // One sweep of the band every two seconds.
    return progressBarImage(rect, indicator.value, indicator.indeterminate, time / 2);
}

image::Image PlayerOverlays::compose(const image::Image& frame, double time) {
    // Labels are rendered here rather than in the setters, so several changes between frames cost
    // one drawing.
    drawDirtyLabels();
    // Stacked from the bottom up: frame, layout boxes, waiting-screen lines and bar, notice or
    // hint, then diagnostics, which show even while the overlay is hidden.
    image::Image picture = over(layoutBoxesImage(layoutBoxes_, scale_), frame);
    if (overlayVisible_) {
        if (identification_.visible) {
            picture = over(identification_.picture, picture);
        }
        picture = over(title_.picture, picture);
        if (progressVisible_) {
            picture = over(progressBar(time), picture);
            // Remembered so needsRedraw can tell when the bar has changed since it was last
            // composed.
            drawnIndicator_ = progressView_.indicator();
        } else {
            picture = over(loadError_.picture, picture);
        }
        picture = over(progressLabel_.picture, picture);
        if (notice_.held) {
            picture = over(noticePlayer_.picture, over(noticeSource_.picture, picture));
        } else {
            picture = over(hint_.picture, picture);
        }
    }
    picture = over(diagnostics_.picture, picture);
    // Cleared only after composing, so needsRedraw stays false until the next change or bar
    // movement.
    changed_ = false;
    return picture;
}

}  // namespace tolvane::output
