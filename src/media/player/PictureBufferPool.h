#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

struct AVCodecContext;
struct AVFrame;

namespace tolvane::media {

// Picture memory for video decoders, shared by every decoder in the process. FFmpeg's own
// buffers are zero-filled when they are made and freed with their decoder, so each clip opened
// paid for clearing and faulting in every buffer its queue of pictures holds; a decoder fills
// every sample it shows, so the clearing buys nothing. Blocks returned by one decoder serve the
// next picture of the same size, from any decoder, and up to `maxIdleBytes` and `maxIdlePictures`
// of them stay for the next clip of that size: a count of pictures, as the pictures of the clips
// that play, not of the largest the outputs could show, decide what a picture costs. Thread-safe:
// decoders ask from their own threads, and pictures are let go wherever their last holder is.
class PictureBufferPool {
  public:
    explicit PictureBufferPool(std::size_t maxIdleBytes,
                               std::size_t maxIdlePictures = kAnyNumberOfPictures)
        : maxIdleBytes_(maxIdleBytes), maxIdlePictures_(maxIdlePictures) {}
    static constexpr std::size_t kAnyNumberOfPictures = SIZE_MAX;
    ~PictureBufferPool();
    PictureBufferPool(const PictureBufferPool&) = delete;
    PictureBufferPool& operator=(const PictureBufferPool&) = delete;

    // The pool the player's decoders share; it lives as long as the process.
    static PictureBufferPool& shared();

    // Makes the decoder take its picture buffers from the shared pool. Decoders that cannot
    // take buffers from outside (hardware, palette pictures, no direct rendering) keep
    // FFmpeg's own.
    static void serve(AVCodecContext* context);

    // Gives the frame (format, width and height set by the decoder) its planes in one block
    // laid out as `context`'s decoder needs them: rows and planes aligned, padding past the
    // end. False when the layout cannot be computed or memory is out.
    bool allocate(AVCodecContext* context, AVFrame* frame);

    // Frees the oldest idle blocks beyond the new limits at once.
    void setMaxIdleBytes(std::size_t bytes);
    void setMaxIdle(std::size_t bytes, std::size_t pictures);
    std::size_t maxIdleBytes() const;
    std::size_t maxIdlePictures() const;
    std::size_t idleBytes() const;
    std::size_t idlePictures() const;
    // Blocks made since the pool was created, as opposed to taken again.
    std::uint64_t blocksMade() const;

  private:
    struct Block {
        std::uint8_t* data;
        std::size_t size;
        std::uint64_t lastUse;
    };

    std::uint8_t* take(std::size_t size);
    void giveBack(std::uint8_t* data, std::size_t size);
    // Takes the oldest idle blocks out until they fit the limit; with mutex_ held.
    std::vector<Block> trimLocked();
    static void released(void* opaque, std::uint8_t* data);

    mutable std::mutex mutex_;
    std::vector<Block> idle_;
    std::size_t idleBytes_ = 0;
    std::size_t maxIdleBytes_;
    std::size_t maxIdlePictures_;
    std::uint64_t clock_ = 0;
    std::uint64_t made_ = 0;
};

}  // namespace tolvane::media
