#include "media/container/ImageMedia.h"

namespace tolvane::media {

ImageMedia::ImageMedia(std::shared_ptr<const image::PixelBuffer> pixels)
    : pixels_(std::move(pixels)),
      width_(pixels_->width),
      height_(pixels_->height),
      byteCount_(pixels_->bytes.size()),
      image_(image::Image::fromPixels(pixels_)) {}

ImageMedia::ImageMedia(std::vector<std::shared_ptr<const image::PixelBuffer>> bands) {
    for (const auto& band : bands) {
        width_ = band->width;
        height_ += band->height;
        byteCount_ += band->bytes.size();
    }
    // y runs upward, so the top band lies highest. The bands do not overlap: each one over
    // the others leaves every pixel as its own band has it.
    int top = height_;
    for (const auto& band : bands) {
        top -= band->height;
        image::Image placed = image::Image::fromPixels(band);
        if (top != 0) {
            placed = placed.transformed(image::AffineTransform::translation(0, top),
                                        image::Sampling::nearest);
        }
        image_ = image_.isEmpty() ? placed : placed.compositedOver(image_);
    }
}

}  // namespace tolvane::media
