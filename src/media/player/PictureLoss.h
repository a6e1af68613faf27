#pragma once

#include <deque>
#include <optional>
#include <string>

namespace tolvane::media {

// How many of a clip's pictures its decoder loses to damaged data, against the clip's frame
// rate. A clip that loses more than half of the pictures of any kSpan seconds, with the decoder
// refusing data or flagging pictures as damaged within them, keeps losing pictures: it plays on
// at a few pictures a second and deserves a report. A damaged packet costs at most the rest of
// its group of pictures, and what comes before a clip's first picture (a slow start, a stream
// joined mid-way) is never counted. Times are media seconds. One thread.
class PictureLoss {
  public:
    // Several seconds: a single damaged group of pictures, even a long one, stays well under
    // half of them; a damaged stretch that long is seen by anyone watching.
    static constexpr double kSpan = 3.0;

    explicit PictureLoss(double frameRate);

    // After a seek nothing before says anything of what follows.
    void restart();
    // The decoder refused a packet or a picture at `time` (NaN: the latest time known).
    void refused(double time, const std::string& why);
    // A picture came out at `time`; `damaged` when the decoder flagged it so.
    void picture(double time, bool damaged);

    // Once the clip kept losing pictures: what it lost, where and why. Kept from then on.
    const std::optional<std::string>& verdict() const { return verdict_; }

  private:
    void judge();

    double expected_;  // pictures in kSpan; 0 for a clip without a usable frame rate
    double start_;     // time of the first picture since the last restart; NaN before
    double now_;
    std::deque<double> whole_;    // times of the undamaged pictures within kSpan of now_
    std::deque<double> refused_;  // times of refusals and damaged pictures within kSpan of now_
    std::string why_;
    std::optional<std::string> verdict_;
};

}  // namespace tolvane::media
