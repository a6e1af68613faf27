#include "media/container/ImageMedia.h"

namespace tolvane::media {

ImageMedia::ImageMedia(std::shared_ptr<const image::PixelBuffer> pixels)
    : pixels_(std::move(pixels)), image_(image::Image::fromPixels(pixels_)) {}

}  // namespace tolvane::media
