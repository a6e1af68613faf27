#include "output/resume/CountdownAnimation.h"

#include <cmath>

namespace tolvane::output {

namespace {

// A damped spring of unit mass, stiffness 100 and damping 2, released at rest: light damping,
// so the picture overshoots a little before the spring is cut off.
constexpr double stiffness = 100;
constexpr double damping = 2;

// Where the spring stands, from 1 (released) to 0 (at rest), `t` seconds after release.
double springDisplacement(double t) {
    const double natural = std::sqrt(stiffness);
    const double ratio = damping / (2 * natural);
    const double decay = ratio * natural;
    const double damped = natural * std::sqrt(1 - ratio * ratio);
    return std::exp(-decay * t) * (std::cos(damped * t) + decay / damped * std::sin(damped * t));
}

}  // namespace

double CountdownAnimation::scale(double now) const {
    const double t = now - start_;
    if (!running_ || t < 0 || t >= springDuration) {
        return 1;
    }
    return 1 + (startScale - 1) * springDisplacement(t);
}

double CountdownAnimation::opacity(double now) const {
    if (!running_ || !final_) {
        return 1;
    }
    const double t = now - start_;
    if (t <= 0) {
        return 1;
    }
    return t >= fadeDuration ? 0 : 1 - t / fadeDuration;
}

bool CountdownAnimation::isRunning(double now) const {
    if (!running_) {
        return false;
    }
    return now - start_ < (final_ ? fadeDuration : springDuration);
}

}  // namespace tolvane::output
