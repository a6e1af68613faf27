/*
 * Bridges the runtime's frame synchroniser to the player's frame types. captureVideo fills a new
 * heap-held runtime record and hands out the runtime's pixel pointer with that record attached, so
 * freeVideo can give back exactly the record it came with. captureAudio fills the single audio_
 * member instead, so each audio capture has to be freed before the next one is taken. The shared
 * library record keeps the runtime's functions reachable until the destructor destroys the
 * instance.
 */
#include "media/bridges/ndi/VendorNdiFrameSync.h"

namespace tolvane::media::ndi {

std::unique_ptr<VendorNdiFrameSync> VendorNdiFrameSync::make(
    std::shared_ptr<const NdiLibrary> library, c::RecvInstance receiver) {
    c::FramesyncInstance instance = library->fn.framesyncCreate(receiver);
    if (!instance)
        return nullptr;
    return std::unique_ptr<VendorNdiFrameSync>(
        new VendorNdiFrameSync(std::move(library), instance));
}

VendorNdiFrameSync::VendorNdiFrameSync(std::shared_ptr<const NdiLibrary> library,
                                       c::FramesyncInstance instance)
    : library_(std::move(library)), instance_(instance) {}

VendorNdiFrameSync::~VendorNdiFrameSync() {
    library_->fn.framesyncDestroy(instance_);
}

VideoFrame VendorNdiFrameSync::captureVideo() {
    // The record is heap-held so the frame can carry it to freeVideo, which passes it back to the
    // runtime.
    auto record = std::make_shared<c::VideoFrameV2>();
    library_->fn.framesyncCaptureVideo(instance_, record.get(), c::kFrameFormatProgressive);
    VideoFrame frame;
    frame.width = record->xres;
    frame.height = record->yres;
    frame.fourCC = record->fourCC;
    frame.lineStrideBytes = record->lineStrideInBytes;
    frame.timecode = record->timecode;
    frame.data = record->data;
    // The byte count is left at its default when there is no data, or when the stride or height is
    // not positive. For example, a stride of 7680 with 1080 rows gives 8294400 bytes.
    if (record->data && record->lineStrideInBytes > 0 && record->yres > 0) {
        // The runtime hands over whole rows of the stride it names.
        frame.dataBytes = static_cast<std::size_t>(record->lineStrideInBytes) *
                          static_cast<std::size_t>(record->yres);
    }
    frame.runtimeRecord = std::move(record);
    return frame;
}

// A frame with no record, such as a default frame or one already freed, is not passed to the
// runtime. The frame is reset afterwards, so freeing it a second time does nothing.
void VendorNdiFrameSync::freeVideo(VideoFrame& frame) {
    if (auto* record = static_cast<c::VideoFrameV2*>(frame.runtimeRecord.get()))
        library_->fn.framesyncFreeVideo(instance_, record);
    frame = VideoFrame{};
}

AudioFrame VendorNdiFrameSync::captureAudio(int sampleRate, int channels, int samples) {
    // Reset first so that no field from the previous capture carries into this frame.
    audio_ = c::AudioFrameV2{};
    library_->fn.framesyncCaptureAudio(instance_, &audio_, sampleRate, channels, samples);
    AudioFrame frame;
    frame.sampleRate = audio_.sampleRate;
    frame.channels = audio_.channels;
    frame.samples = audio_.samples;
    frame.channelStrideBytes = audio_.channelStrideInBytes;
    frame.data = audio_.data;
    // The size is one channel stride per channel. For example, a stride of 4096 bytes with 2
    // channels gives 8192 bytes.
    if (audio_.data && audio_.channels > 0 && audio_.channelStrideInBytes > 0) {
        frame.dataBytes = static_cast<std::size_t>(audio_.channelStrideInBytes) *
                          static_cast<std::size_t>(audio_.channels);
    }
    return frame;
}

void VendorNdiFrameSync::freeAudio(AudioFrame& frame) {
    // This gives back whatever audio_ holds, whichever frame is passed in. The frame argument is
    // only reset.
    library_->fn.framesyncFreeAudio(instance_, &audio_);
    audio_ = c::AudioFrameV2{};
    frame = AudioFrame{};
}

}  // namespace tolvane::media::ndi
