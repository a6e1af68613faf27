/*
 * Screen geometry for player windows: which frames a window can cover, which screens get a window
 * of their own, and how a remembered frame that touches no screen is brought back onto the first
 * one.
 */
#include "output/window/ScreenLayout.h"

#include <algorithm>

namespace tolvane::output {

bool isUsableScreenFrame(const QRect& frame) {
    return frame.width() >= 1 && frame.height() >= 1 && frame.width() <= largestWindowSide &&
           frame.height() <= largestWindowSide;
}

std::vector<std::size_t> distinctScreenIndices(const std::vector<QRect>& frames) {
    std::vector<std::size_t> indices;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (!isUsableScreenFrame(frames[i])) {
            continue;
        }
        // Only frames already kept are compared, so the first of each mirrored set wins: for
        // frames A, B, A the result is 0, 1.
        const bool mirrored = std::any_of(indices.begin(), indices.end(),
                                          [&](std::size_t j) { return frames[j] == frames[i]; });
        if (!mirrored) {
            indices.push_back(i);
        }
    }
    return indices;
}

QRect constrainToScreens(const QRect& frame, const std::vector<QRect>& screens) {
    for (const QRect& screen : screens) {
        if (screen.intersects(frame)) {
            return frame;
        }
    }
    if (screens.empty()) {
        return frame;
    }
    const QRect& target = screens.front();
    // The size shrinks only where it is larger: a 2000x1500 frame off every screen, with a first
    // screen of 1920x1080, becomes 1920x1080 and, centred, covers that screen exactly.
    QRect moved(target.topLeft(), QSize(std::min(frame.width(), target.width()),
                                        std::min(frame.height(), target.height())));
    moved.moveCenter(target.center());
    return moved;
}

}  // namespace tolvane::output
