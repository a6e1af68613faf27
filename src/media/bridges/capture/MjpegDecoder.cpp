/*
 * Turns one motion-JPEG picture at a time into a new BGRA PixelBuffer using libavcodec and
 * libswscale. The constructor opens the decoder and allocates a packet and a frame that are
 * reused. decode copies the input into the packet, decodes exactly one frame and checks its size
 * against the stream's. It then converts the frame with a scaler that is kept between calls. On
 * any failure decode returns null with a reason in problem, and a received frame is released on
 * every path.
 */
#include "media/bridges/capture/MjpegDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace tolvane::media::capture {

MjpegDecoder::MjpegDecoder() {
    // context_ stays null when no MJPEG decoder exists or it cannot be opened, and decode reports
    // that case.
    if (const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG)) {
        context_ = avcodec_alloc_context3(codec);
        if (context_ && avcodec_open2(context_, codec, nullptr) < 0)
            avcodec_free_context(&context_);
    }
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
}

MjpegDecoder::~MjpegDecoder() {
    sws_freeContext(scaler_);
    av_packet_free(&packet_);
    av_frame_free(&frame_);
    avcodec_free_context(&context_);
}

std::shared_ptr<const image::PixelBuffer> MjpegDecoder::decode(const std::uint8_t* data,
                                                               std::size_t size, int width,
                                                               int height, std::string& problem) {
    if (!context_ || !frame_ || !packet_) {
        problem = "no motion-JPEG decoder";
        return nullptr;
    }
    // av_new_packet takes an int size, so larger buffers are refused before the cast.
    if (size == 0 || size > static_cast<std::size_t>(INT32_MAX)) {
        problem = "empty or oversized JPEG buffer";
        return nullptr;
    }
    // The decoder may read a little past the end of its input, so it gets a padded copy.
    if (av_new_packet(packet_, static_cast<int>(size)) < 0) {
        problem = "out of memory";
        return nullptr;
    }
    std::copy(data, data + size, packet_->data);
    int rc = avcodec_send_packet(context_, packet_);
    // Releasing the packet right after sending leaves it empty for the next call.
    av_packet_unref(packet_);
    if (rc >= 0)
        rc = avcodec_receive_frame(context_, frame_);
    if (rc < 0) {
        problem = "undecodable JPEG picture";
        return nullptr;
    }
    // For example, a 1280x720 picture in a 1920x1080 stream fails with that message.
    if (frame_->width != width || frame_->height != height) {
        problem = "JPEG picture of " + std::to_string(frame_->width) + "x" +
                  std::to_string(frame_->height) + " in a stream of " + std::to_string(width) +
                  "x" + std::to_string(height);
        av_frame_unref(frame_);
        return nullptr;
    }
    // Source and target sizes match, so the scaler only converts the decoded pixel format to BGRA.
    // The cached context is reused while that format stays the same.
    scaler_ = sws_getCachedContext(scaler_, width, height,
                                   static_cast<AVPixelFormat>(frame_->format), width, height,
                                   AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    auto out = image::PixelBuffer::make(width, height, image::PixelFormat::bgra8, true);
    out->opaque = true;
    std::uint8_t* dst[4] = {out->bytes.data(), nullptr, nullptr, nullptr};
    int dstStride[4] = {static_cast<int>(out->bytesPerRow), 0, 0, 0};
    if (!scaler_ ||
        sws_scale(scaler_, frame_->data, frame_->linesize, 0, height, dst, dstStride) != height) {
        problem = "cannot convert the JPEG picture";
        av_frame_unref(frame_);
        return nullptr;
    }
    av_frame_unref(frame_);
    return out;
}

}  // namespace tolvane::media::capture
