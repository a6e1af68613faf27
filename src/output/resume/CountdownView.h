#pragma once

#include <optional>

#include <QImage>

#include "output/resume/CountdownAnimation.h"
#include "output/resume/CountdownPicture.h"

namespace tolvane::output {

// The countdown as it stands on the output: shown or hidden, its picture and the animation of
// its last step. The view controller asks it for an overlay image at each refresh it draws.
class CountdownView {
  public:
    bool isHidden() const { return hidden_; }
    // None while hidden and for counter values without a picture (6 or more).
    const std::optional<CountdownPicture>& picture() const { return picture_; }

    // Shows the picture of `counter`, or hides the countdown for none. `animated` springs the
    // picture (and fades it when it is the last one), starting at `now`.
    void updateResumingView(std::optional<int> counter, bool animated, double now);
    void animateCountdown(bool final, double now);

    // The overlay at `now`, `side` pixels square; a null image while there is nothing to show.
    QImage image(double now, int side) const;
    // Whether image() changes after `now`: the view controller redraws only while it does.
    bool isAnimating(double now) const;

    double scale(double now) const { return animation_.scale(now); }
    double opacity(double now) const { return animation_.opacity(now); }

  private:
    bool hidden_ = true;
    std::optional<CountdownPicture> picture_;
    CountdownAnimation animation_;
};

}  // namespace tolvane::output
