#pragma once

#include <memory>

#include "image/Image.h"
#include "image/PixelBuffer.h"

namespace tolvane::media {

// A still image decoded once: its pixels stay resident so that every refresh draws them
// without decoding the file again. Immutable; shared by every layer that shows the image.
class ImageMedia {
  public:
    explicit ImageMedia(std::shared_ptr<const image::PixelBuffer> pixels);

    const std::shared_ptr<const image::PixelBuffer>& pixels() const { return pixels_; }
    int width() const { return pixels_->width; }
    int height() const { return pixels_->height; }
    std::size_t byteCount() const { return pixels_->bytes.size(); }

    // The image recipe over the decoded pixels.
    const image::Image& image() const { return image_; }

  private:
    std::shared_ptr<const image::PixelBuffer> pixels_;
    image::Image image_;
};

}  // namespace tolvane::media
