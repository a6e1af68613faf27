#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/Clock.h"
#include "playback/Frame.h"

namespace tolvane::playback {

class FrameSource;

// Told by a base source when its medium reached its end (only the video-file source does).
class FrameSourceDelegate {
  public:
    virtual ~FrameSourceDelegate() = default;
    virtual void frameSourceDidReachEnd(FrameSource& source) = 0;
};

// Abstract producer of frames: one node of an output's frame-source tree. Main thread only.
class FrameSource {
  public:
    // `clock` dates the last update (for stall detection); it must outlive the source.
    explicit FrameSource(const base::Clock& clock = base::MonotonicClock::shared());
    virtual ~FrameSource() = default;
    FrameSource(const FrameSource&) = delete;
    FrameSource& operator=(const FrameSource&) = delete;

    // Held weakly, so a base source never keeps its layer alive.
    std::weak_ptr<FrameSourceDelegate> delegate;
    // The last frame this source produced.
    std::optional<Frame> currentFrame;
    // Clock time of the last acquisition that produced a frame while playing.
    std::optional<double> lastUpdateDate;
    // How long the source may go without a new frame before the output counts as stalled;
    // none: never stalls.
    std::optional<double> stallingDelay;

    // Continue from another media position; the base only forgets the last update.
    virtual void seek(double position);
    virtual std::optional<double> currentTime() const { return std::nullopt; }
    virtual std::optional<double> duration() const { return std::nullopt; }

    virtual float volume() const { return volume_; }
    virtual void setVolume(float v) { volume_ = v; }
    // 0 means paused.
    virtual float rate() const { return rate_; }
    virtual void setRate(float r) { rate_ = r; }
    virtual bool wantsPrerolling() const { return wantsPrerolling_; }
    virtual void setWantsPrerolling(bool w) { wantsPrerolling_ = w; }
    virtual bool isPrerolled() const { return isPrerolled_; }
    virtual void setIsPrerolled(bool p) { isPrerolled_ = p; }
    virtual bool prerollFailed() const { return prerollFailed_; }
    virtual void setPrerollFailed(bool f) { prerollFailed_ = f; }

    // A new frame for the refresh at `hostTime`, or none when nothing changed. Every concrete
    // source implements it; calling this base version stops the program.
    virtual std::optional<Frame> aquireNextFrame(double hostTime) = 0;
    // Told the host time of the next refresh before the frame is acquired.
    virtual void vsync(double hostTime);
    // True when a refresh may bring a new frame without the source being told anything first
    // (its frames follow the clock, or arrive from another thread). A source that says false
    // changes only through calls on the main thread.
    virtual bool keepsTime() const { return true; }

    // The one way a parent asks a child for its frame: true when a new frame came (it is then
    // `currentFrame`). Keeps `lastUpdateDate` for stall detection.
    bool acquireFrame(double hostTime);

    // The source's class name without namespaces (shown by the diagnostics overlay).
    std::string typeName() const;

  protected:
    // For subclasses that acquire their children's frames in line.
    void noteAcquisition(bool producedFrame);
    const base::Clock& clock() const { return clock_; }

  private:
    const base::Clock& clock_;
    float volume_ = 0;
    float rate_ = 0;
    bool wantsPrerolling_ = false;
    bool isPrerolled_ = false;
    bool prerollFailed_ = false;
};

}  // namespace tolvane::playback
