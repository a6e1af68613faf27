#pragma once

namespace tolvane::output {

// The animation of one countdown step: the picture springs from 115 % of its size back to its
// size in a fifth of a second; the last step (the rays) also fades out over 0.6 seconds.
// Times are host seconds, the same clock as the refreshes.
class CountdownAnimation {
  public:
    static constexpr double startScale = 1.15;
    static constexpr double springDuration = 0.2;
    static constexpr double fadeDuration = 0.6;

    CountdownAnimation() = default;
    CountdownAnimation(double start, bool final) : start_(start), final_(final), running_(true) {}

    // Scale about the picture's centre at `now`; 1 before the start and after the spring.
    double scale(double now) const;
    // 1, except for the final step, which fades to 0 and stays there.
    double opacity(double now) const;
    // Whether the picture still changes after `now`.
    bool isRunning(double now) const;

  private:
    double start_ = 0;
    bool final_ = false;
    bool running_ = false;
};

}  // namespace tolvane::output
