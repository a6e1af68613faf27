#pragma once

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/rational.h>
}

struct AVFilterContext;
struct AVFilterGraph;

namespace tolvane::media {

// Turns interlaced pictures into one whole picture per field with libavfilter's bwdif;
// progressive pictures pass through. Runs on the decode thread; one instance per video decoder.
class Deinterlacer {
  public:
    enum class FieldOrder { perPicture, topFirst, bottomFirst };

    Deinterlacer() = default;
    ~Deinterlacer();
    Deinterlacer(const Deinterlacer&) = delete;
    Deinterlacer& operator=(const Deinterlacer&) = delete;

    // True once a picture went in and until reset(): later pictures must go through too, so
    // that their order and timing stay whole.
    bool active() const { return graph_ != nullptr; }
    bool finished() const { return finished_; }

    // Takes a decoded picture whose pts is in `timeBase`; its reference is taken over. False
    // when the filter cannot be set up or refuses the picture.
    // `order` is the container's word on which field comes first; without one each picture's
    // own flag decides.
    bool push(AVFrame* frame, AVRational timeBase, FieldOrder order);
    // The source has ended: the filter gives out the pictures it still holds.
    void finish();
    // The next finished picture (owned by the caller, pts in timeBase()), or null.
    AVFrame* pull();
    AVRational timeBase() const;
    // Drops the filter and what it holds (after a seek).
    void reset();

  private:
    bool configure(const AVFrame& frame, AVRational timeBase, FieldOrder order);

    AVFilterGraph* graph_ = nullptr;
    AVFilterContext* source_ = nullptr;
    AVFilterContext* sink_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    int format_ = -1;
    bool finished_ = false;
};

}  // namespace tolvane::media
