/*
 * Keeps the countdown's shown or hidden flag, its picture and the animation of its last step
 * together, and turns them into an overlay image only while a picture is shown.
 */
#include "output/resume/CountdownView.h"

namespace tolvane::output {

void CountdownView::updateResumingView(std::optional<int> counter, bool animated, double now) {
    if (!counter) {
        hidden_ = true;
        picture_.reset();
        animation_ = {};
        return;
    }
    // A counter of 6 or more leaves no picture while the view still counts as shown, so image()
    // then returns a null image.
    picture_ = CountdownPicture::forCounter(*counter);
    if (animated) {
        animateCountdown(*counter == 0, now);
    }
    hidden_ = false;
}

void CountdownView::animateCountdown(bool final, double now) {
    // A new step replaces whatever the previous one was still doing.
    animation_ = CountdownAnimation(now, final);
}

QImage CountdownView::image(double now, int side) const {
    if (hidden_ || !picture_) {
        return {};
    }
    return picture_->render(side, animation_.scale(now), animation_.opacity(now));
}

bool CountdownView::isAnimating(double now) const {
    return !hidden_ && picture_ && animation_.isRunning(now);
}

}  // namespace tolvane::output
