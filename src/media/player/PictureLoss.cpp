/*
 * Keeps a sliding window of kSpan seconds of media time and counts the whole pictures and the
 * refusals in it. It fixes a verdict the first time fewer than half the pictures the frame rate
 * promises came out whole while some loss fell inside the window.
 */
#include "media/player/PictureLoss.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace tolvane::media {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Frame rates beyond this are time bases read as rates, not pictures to expect.
constexpr double kMostPicturesASecond = 1000;

void dropBefore(std::deque<double>& times, double first) {
    while (!times.empty() && times.front() <= first) {
        times.pop_front();
    }
}

}  // namespace

// With 25 fps, expected_ is 75; a rate of 0 or one above 1000 gives 0, which keeps judge() from
// ever deciding.
PictureLoss::PictureLoss(double frameRate)
    : expected_(frameRate > 0 && frameRate <= kMostPicturesASecond ? std::round(frameRate * kSpan)
                                                                   : 0) {
    restart();
}

void PictureLoss::restart() {
    start_ = kNaN;
    now_ = kNaN;
    whole_.clear();
    refused_.clear();
}

void PictureLoss::refused(double time, const std::string& why) {
    why_ = why;
    // Before the first picture nothing counts, so only the reason is kept.
    if (std::isnan(start_)) {
        return;
    }
    if (std::isfinite(time) && time > now_) {
        now_ = time;
    }
    // A refusal is filed at the latest time seen, so a NaN time still lands inside the window.
    refused_.push_back(now_);
    judge();
}

void PictureLoss::picture(double time, bool damaged) {
    if (!std::isfinite(time)) {
        return;
    }
    // A jump back further than the span (a stream whose clock starts again) starts afresh.
    if (std::isnan(start_) || time < now_ - kSpan) {
        restart();
        start_ = time;
        now_ = time;
    }
    now_ = std::max(now_, time);
    (damaged ? refused_ : whole_).push_back(time);
    judge();
}

void PictureLoss::judge() {
    if (verdict_ || expected_ <= 0 || now_ - start_ < kSpan) {
        return;
    }
    const double first = now_ - kSpan;
    dropBefore(whole_, first);
    dropBefore(refused_, first);
    const auto whole = static_cast<double>(whole_.size());
    // With 75 expected, 38 whole pictures pass, and 37 give a verdict if anything was refused.
    if (refused_.empty() || whole * 2 >= expected_) {
        return;
    }
    char text[160];
    std::snprintf(text, sizeof text,
                  "Video decoding lost %.0f of %.0f pictures from %.1f s to %.1f s",
                  expected_ - whole, expected_, first, now_);
    verdict_ = why_.empty() ? std::string(text) : std::string(text) + ": " + why_;
}

}  // namespace tolvane::media
