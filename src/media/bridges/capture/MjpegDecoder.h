#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "image/PixelBuffer.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace tolvane::media::capture {

// Decodes the JPEG pictures of a motion-JPEG stream into BGRA.
class MjpegDecoder {
  public:
    MjpegDecoder();
    ~MjpegDecoder();
    MjpegDecoder(const MjpegDecoder&) = delete;
    MjpegDecoder& operator=(const MjpegDecoder&) = delete;

    // None, with the reason, when the data is no picture of the expected size.
    std::shared_ptr<const image::PixelBuffer> decode(const std::uint8_t* data, std::size_t size,
                                                     int width, int height, std::string& problem);

  private:
    AVCodecContext* context_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    SwsContext* scaler_ = nullptr;
};

}  // namespace tolvane::media::capture
