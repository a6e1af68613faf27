#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

#include "output/display/VBlankSource.h"

namespace tolvane::output {

// V-blanks made up by a clock at the nominal rate, for displays whose real v-blank cannot be
// observed. A tick that comes late skips the refreshes it missed, as a display would.
class TimerVBlankSource final : public VBlankSource {
  public:
    explicit TimerVBlankSource(double nominalRate = 60);
    ~TimerVBlankSource() override;

    bool start(Handler handler) override;
    void stop() override;
    void setNominalRate(double hertz) override;
    std::string_view kind() const override { return "timer"; }

  private:
    void run(Handler handler);

    std::mutex mutex_;
    std::condition_variable wake_;
    double period_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace tolvane::output
