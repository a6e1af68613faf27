#pragma once

#include <memory>
#include <optional>

#include "image/Image.h"
#include "playback/FrameSource.h"

namespace tolvane::media {
class ImageMedia;
}

namespace tolvane::playback {

// A still image: nothing until its decoded picture arrives, then that one frame (without image
// when decoding failed), then nothing new. Main thread.
class FrameSourceImage : public FrameSource {
  public:
    using FrameSource::FrameSource;

    // The completion of the image request: none when the image could not be decoded.
    void setImageMedia(const std::shared_ptr<media::ImageMedia>& media);

    bool ready() const { return ready_; }
    bool aquired() const { return aquired_; }
    const std::optional<image::Image>& image() const { return image_; }

    std::optional<Frame> aquireNextFrame(double hostTime) override;
    bool keepsTime() const override { return false; }

  private:
    bool ready_ = false;
    bool aquired_ = false;
    std::optional<image::Image> image_;
};

}  // namespace tolvane::playback
