#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "output/display/VBlankSource.h"

namespace tolvane::output {

// A v-blank source that tests drive: each fire() is one v-blank, delivered on the calling
// thread. Its state lives in a shared Probe so a test can reach it after handing the source
// over.
class FakeVBlankSource final : public VBlankSource {
  public:
    struct Probe {
        std::atomic<bool> started{false};
        std::atomic<int> starts{0};
        std::atomic<double> nominalRate{0};
        std::atomic<bool> paused{false};
        bool refuseStart = false;
        std::mutex mutex;
        Handler handler;

        // False when the source is not running.
        bool fire(const VBlank& vblank) {
            std::lock_guard lock(mutex);
            if (!handler) {
                return false;
            }
            handler(vblank);
            return true;
        }
    };

    explicit FakeVBlankSource(std::shared_ptr<Probe> probe = std::make_shared<Probe>())
        : probe_(std::move(probe)) {}
    ~FakeVBlankSource() override { stop(); }

    bool start(Handler handler) override {
        if (probe_->refuseStart) {
            return false;
        }
        std::lock_guard lock(probe_->mutex);
        probe_->handler = std::move(handler);
        probe_->started = true;
        ++probe_->starts;
        return true;
    }
    void stop() override {
        std::lock_guard lock(probe_->mutex);
        probe_->handler = nullptr;
        probe_->started = false;
    }
    void setNominalRate(double hertz) override { probe_->nominalRate = hertz; }
    void setPaused(bool paused) override { probe_->paused = paused; }
    std::string_view kind() const override { return "fake"; }

    const std::shared_ptr<Probe>& probe() const { return probe_; }

  private:
    std::shared_ptr<Probe> probe_;
};

}  // namespace tolvane::output
