/*
 * Deinterlaces with a lazily built libavfilter chain of buffer source, bwdif and buffersink.
 * push() builds or rebuilds the chain from the incoming frame's size and format, then feeds it.
 * pull() drains finished pictures, and finish() sends end of stream so the last fields come out.
 * reset() frees everything, including pictures still inside the chain.
 */
#include "media/player/Deinterlacer.h"

#include <string>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/pixdesc.h>
}

namespace tolvane::media {

Deinterlacer::~Deinterlacer() {
    reset();
}

void Deinterlacer::reset() {
    // Freeing the graph also frees every filter context in it, so the source and sink pointers
    // would dangle unless cleared.
    avfilter_graph_free(&graph_);
    source_ = nullptr;
    sink_ = nullptr;
    finished_ = false;
}

bool Deinterlacer::configure(const AVFrame& frame, AVRational timeBase, FieldOrder order) {
    reset();
    graph_ = avfilter_graph_alloc();
    if (graph_ == nullptr) {
        return false;
    }
    // A sample aspect ratio with no positive numerator is passed as 1/1.
    const AVRational aspect =
        frame.sample_aspect_ratio.num > 0 ? frame.sample_aspect_ratio : AVRational{1, 1};
    // Example: "video_size=1920x1080:pix_fmt=0:time_base=1/25:pixel_aspect=1/1". The pixel format
    // is given by number.
    const std::string arguments =
        "video_size=" + std::to_string(frame.width) + "x" + std::to_string(frame.height) +
        ":pix_fmt=" + std::to_string(frame.format) + ":time_base=" + std::to_string(timeBase.num) +
        "/" + std::to_string(timeBase.den) + ":pixel_aspect=" + std::to_string(aspect.num) + "/" +
        std::to_string(aspect.den);
    // Encoders often leave the pictures' own top-field-first flag unset; the container's
    // field order is the better word where there is one.
    const std::string options = std::string("mode=send_field:deint=interlaced:parity=") +
                                (order == FieldOrder::topFirst      ? "tff"
                                 : order == FieldOrder::bottomFirst ? "bff"
                                                                    : "auto");
    AVFilterContext* bwdif = nullptr;
    // The chain stops at its first failing step. The reset below then frees whatever filters were
    // already created.
    const bool made =
        avfilter_graph_create_filter(&source_, avfilter_get_by_name("buffer"), "in",
                                     arguments.c_str(), nullptr, graph_) >= 0 &&
        avfilter_graph_create_filter(&bwdif, avfilter_get_by_name("bwdif"), "deinterlace",
                                     options.c_str(), nullptr, graph_) >= 0 &&
        avfilter_graph_create_filter(&sink_, avfilter_get_by_name("buffersink"), "out", nullptr,
                                     nullptr, graph_) >= 0 &&
        avfilter_link(source_, 0, bwdif, 0) >= 0 && avfilter_link(bwdif, 0, sink_, 0) >= 0 &&
        avfilter_graph_config(graph_, nullptr) >= 0;
    if (!made) {
        reset();
        return false;
    }
    // Kept so that push() can tell when a frame no longer fits the configured source.
    width_ = frame.width;
    height_ = frame.height;
    format_ = frame.format;
    return true;
}

bool Deinterlacer::push(AVFrame* frame, AVRational timeBase, FieldOrder order) {
    // The chain is rebuilt when there is none, after end of stream was sent, or when size or
    // format changed. Pictures still held in the old chain are lost in that rebuild.
    if ((graph_ == nullptr || finished_ || frame->width != width_ || frame->height != height_ ||
         frame->format != format_) &&
        !configure(*frame, timeBase, order)) {
        // On failure the frame is unreferenced too, so the caller never keeps a reference either
        // way.
        av_frame_unref(frame);
        return false;
    }
    // The source takes the reference over; the frame is left blank either way.
    const int result = av_buffersrc_add_frame(source_, frame);
    av_frame_unref(frame);
    return result >= 0;
}

void Deinterlacer::finish() {
    if (graph_ != nullptr && !finished_) {
        finished_ = true;
        // A null frame signals end of stream to the source, and bwdif flushes its remaining
        // fields.
        if (av_buffersrc_add_frame(source_, nullptr) < 0) {
            reset();  // nothing more will come out
        }
    }
}

AVFrame* Deinterlacer::pull() {
    if (graph_ == nullptr) {
        return nullptr;
    }
    AVFrame* out = av_frame_alloc();
    // Null is returned both when the sink needs more input or has reached end of stream, and when
    // allocation fails.
    if (out == nullptr || av_buffersink_get_frame(sink_, out) < 0) {
        av_frame_free(&out);
        return nullptr;
    }
    return out;
}

AVRational Deinterlacer::timeBase() const {
    return sink_ != nullptr ? av_buffersink_get_time_base(sink_) : AVRational{1, 1};
}

}  // namespace tolvane::media
