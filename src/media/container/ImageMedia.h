#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "image/Image.h"
#include "image/PixelBuffer.h"

namespace tolvane::media {

// A still image decoded once: its pixels stay resident so that every refresh draws them
// without decoding the file again. Immutable; shared by every layer that shows the image.
class ImageMedia {
  public:
    // Pre-rendered: the whole picture in one buffer, the form that draws fastest.
    explicit ImageMedia(std::shared_ptr<const image::PixelBuffer> pixels);
    // The picture in horizontal bands of equal width, top band first, put together by the
    // recipe; for when no single buffer of the whole picture could be had.
    explicit ImageMedia(std::vector<std::shared_ptr<const image::PixelBuffer>> bands);

    // The one buffer of a pre-rendered image; nullptr for one kept in bands.
    const std::shared_ptr<const image::PixelBuffer>& pixels() const { return pixels_; }
    bool isPrerendered() const { return pixels_ != nullptr; }
    int width() const { return width_; }
    int height() const { return height_; }
    std::size_t byteCount() const { return byteCount_; }

    // The image recipe over the decoded pixels.
    const image::Image& image() const { return image_; }

  private:
    std::shared_ptr<const image::PixelBuffer> pixels_;
    int width_ = 0;
    int height_ = 0;
    std::size_t byteCount_ = 0;
    image::Image image_;
};

}  // namespace tolvane::media
