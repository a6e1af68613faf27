/*
 * A fixed-length frame delay. frameCount turns milliseconds into refreshes, and push pads, shifts
 * and trims a deque so that each pushed value leaves after that many further pushes.
 */
#include "playback/DelayLine.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace tolvane::playback {

std::size_t DelayLine::frameCount(double delayMs, double refreshRate) {
    // 50 ms at 60 Hz is 3.0 frames; 10 ms is 0.6, which rounds to 1; 8 ms is 0.48, which means no
    // delay at all.
    const double frames = delayMs / 1000 * refreshRate;
    // Written so that NaN lands here too.
    if (!(frames >= 0.5)) {
        return 0;
    }
    // The cap comes before the cast, so an infinite or huge count never reaches the conversion to
    // size_t.
    if (frames >= static_cast<double>(kMaxFrames)) {
        return kMaxFrames;
    }
    return static_cast<std::size_t>(std::round(frames));
}

std::optional<Frame> DelayLine::push(std::optional<Frame> frame, double delayMs,
                                     double refreshRate) {
    const std::size_t n = frameCount(delayMs, refreshRate);
    if (n == 0) {
        if (!frame) {
            const auto oldest = std::find_if(entries_.rbegin(), entries_.rend(),
                                             [](const auto& e) { return e.has_value(); });
            if (oldest != entries_.rend()) {
                frame = *oldest;
            }
        }
        entries_.clear();
        return frame;
    }
    // Padding with empty entries makes a fresh line of 3 return none for the first three pushes;
    // the frame pushed first leaves on the fourth.
    while (entries_.size() < n) {
        entries_.emplace_front();
    }
    entries_.push_front(std::move(frame));
    // The entries that leave; the oldest frame among them is the one shown.
    const auto excess = static_cast<std::ptrdiff_t>(entries_.size() - n);
    const auto leaving = entries_.end() - excess;
    const auto shown = std::find_if(std::make_reverse_iterator(entries_.end()),
                                    std::make_reverse_iterator(leaving),
                                    [](const auto& e) { return e.has_value(); });
    std::optional<Frame> released =
        shown == std::make_reverse_iterator(leaving) ? std::nullopt : *shown;
    entries_.erase(leaving, entries_.end());
    return released;
}

}  // namespace tolvane::playback
