#include "media/player/PictureBufferPool.h"

#include <sys/mman.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

namespace tolvane::media {
namespace {

// Rows and planes start on this boundary: the widest vector loads FFmpeg's routines make.
constexpr std::size_t kAlign = 64;
// Past each plane, as FFmpeg's own buffers have: some routines read a little beyond the last
// row.
constexpr std::size_t kPlanePadding = 16 + kAlign - 1;
// The size of the block is kept in front of its planes, so that a returned block is filed
// without a lookup.
constexpr std::size_t kHeader = kAlign;
// Idle picture memory kept for the next clip until the outputs say what they play (see
// PictureMemoryPlanner): a few seconds of queue of 1080p 4:2:2 10-bit.
constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kSharedIdleBytes = std::size_t{256} << 20;

bool isHuge(std::size_t size) {
    return kHeader + size >= kHugePage;
}

// Blocks of a picture's size are mapped on their own, aligned to huge pages, and made of huge
// pages where the system allows: a fresh block faults in 512 times less often, and decoding
// and uploading miss the TLB less. Only the huge pages the picture fills whole: a huge page
// under its last bytes would be resident in full, a quarter more memory for a 1080p picture.
// Mapped on their own, freed blocks go back to the system at once, and pages past a
// picture's end are never touched. Smaller blocks come from the heap.
std::uint8_t* makeBlock(std::size_t size) {
    if (!isHuge(size)) {
        return static_cast<std::uint8_t*>(std::aligned_alloc(kAlign, kHeader + size));
    }
    const std::size_t bytes = (kHeader + size + kHugePage - 1) / kHugePage * kHugePage;
    void* mapped = ::mmap(nullptr, bytes + kHugePage, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
        return nullptr;
    }
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
    if (aligned > start) {
        ::munmap(mapped, aligned - start);
    }
    if (const std::uintptr_t end = start + bytes + kHugePage; end > aligned + bytes) {
        ::munmap(reinterpret_cast<void*>(aligned + bytes), end - aligned - bytes);
    }
    auto* base = reinterpret_cast<std::uint8_t*>(aligned);
    ::madvise(base, (kHeader + size) / kHugePage * kHugePage, MADV_HUGEPAGE);
    return base;
}

// `data` as handed out (past the header), with its size.
void freeBlock(std::uint8_t* data, std::size_t size) {
    std::uint8_t* base = data - kHeader;
    if (isHuge(size)) {
        ::munmap(base, (kHeader + size + kHugePage - 1) / kHugePage * kHugePage);
    } else {
        std::free(base);
    }
}

std::size_t alignedUp(std::size_t n) {
    return (n + kAlign - 1) / kAlign * kAlign;
}

int pooledBuffer(AVCodecContext* context, AVFrame* frame, int flags) {
    if (PictureBufferPool::shared().allocate(context, frame)) {
        return 0;
    }
    return avcodec_default_get_buffer2(context, frame, flags);
}

// The planes' row lengths and sizes for the decoder's aligned picture size, the way FFmpeg lays
// out its own buffers; false when the layout is unknown or absurd.
bool planeLayout(AVCodecContext* context, const AVFrame& frame, int linesizes[4],
                 std::size_t sizes[4]) {
    const auto format = static_cast<AVPixelFormat>(frame.format);
    int width = frame.width, height = frame.height;
    int rowAlign[AV_NUM_DATA_POINTERS] = {};
    avcodec_align_dimensions2(context, &width, &height, rowAlign);
    // Rows aligned one by one would break decoders that count on the chroma rows being exactly
    // half the luma rows: the width grows until every plane's row is aligned.
    for (;;) {
        if (av_image_fill_linesizes(linesizes, format, width) < 0) {
            return false;
        }
        bool aligned = true;
        for (int i = 0; i < 4; ++i) {
            aligned = aligned && (rowAlign[i] == 0 || linesizes[i] % rowAlign[i] == 0);
        }
        if (aligned) {
            break;
        }
        if (width > INT_MAX / 4) {
            return false;
        }
        width += width & ~(width - 1);
    }
    ptrdiff_t rows[4];
    for (int i = 0; i < 4; ++i) {
        rows[i] = linesizes[i];
    }
    return av_image_fill_plane_sizes(sizes, format, height, rows) >= 0;
}

}  // namespace

PictureBufferPool::~PictureBufferPool() {
    for (const Block& b : idle_) {
        freeBlock(b.data, b.size);
    }
}

PictureBufferPool& PictureBufferPool::shared() {
    // Never destroyed: pictures may be let go by other objects' destructors at exit.
    static auto* pool = new PictureBufferPool(kSharedIdleBytes);
    return *pool;
}

void PictureBufferPool::serve(AVCodecContext* context) {
    if (context->codec_type == AVMEDIA_TYPE_VIDEO && context->codec != nullptr &&
        (context->codec->capabilities & AV_CODEC_CAP_DR1) != 0) {
        context->get_buffer2 = pooledBuffer;
#if LIBAVCODEC_VERSION_MAJOR < 60
        // Frame threads would otherwise hand every request back to the caller's thread.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        context->thread_safe_callbacks = 1;
#pragma GCC diagnostic pop
#endif
    }
}

bool PictureBufferPool::allocate(AVCodecContext* context, AVFrame* frame) {
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
    if (desc == nullptr || frame->width <= 0 || frame->height <= 0 ||
        (desc->flags & (AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_PAL)) != 0) {
        return false;
    }
    int linesizes[4] = {};
    std::size_t sizes[4] = {};
    if (!planeLayout(context, *frame, linesizes, sizes)) {
        return false;
    }
    std::size_t offsets[4] = {};
    std::size_t total = 0;
    for (int i = 0; i < 4 && sizes[i] > 0; ++i) {
        if (sizes[i] > (SIZE_MAX >> 2)) {
            return false;
        }
        offsets[i] = total;
        total += alignedUp(sizes[i] + kPlanePadding);
    }
    if (total == 0 || total > static_cast<std::size_t>(INT_MAX)) {
        return false;
    }
    std::uint8_t* data = take(total);
    if (data == nullptr) {
        return false;
    }
    frame->buf[0] = av_buffer_create(data, static_cast<std::size_t>(total), released, this, 0);
    if (frame->buf[0] == nullptr) {
        giveBack(data, total);
        return false;
    }
    for (int i = 0; i < AV_NUM_DATA_POINTERS; ++i) {
        const bool used = i < 4 && sizes[i] > 0;
        frame->data[i] = used ? data + offsets[i] : nullptr;
        frame->linesize[i] = used ? linesizes[i] : 0;
    }
    frame->extended_data = frame->data;
    return true;
}

std::uint8_t* PictureBufferPool::take(std::size_t size) {
    {
        std::lock_guard lock(mutex_);
        ++clock_;
        // The most recently returned block of the size: its memory is the likeliest in cache.
        auto best = idle_.end();
        for (auto it = idle_.begin(); it != idle_.end(); ++it) {
            if (it->size == size && (best == idle_.end() || it->lastUse > best->lastUse)) {
                best = it;
            }
        }
        if (best != idle_.end()) {
            std::uint8_t* data = best->data;
            idleBytes_ -= size;
            *best = idle_.back();
            idle_.pop_back();
            return data;
        }
        ++made_;
    }
    std::uint8_t* base = makeBlock(size);
    if (base == nullptr) {
        return nullptr;
    }
    std::memcpy(base, &size, sizeof size);
    return base + kHeader;
}

void PictureBufferPool::giveBack(std::uint8_t* data, std::size_t size) {
    std::vector<Block> freed;
    {
        std::lock_guard lock(mutex_);
        idle_.push_back({data, size, ++clock_});
        idleBytes_ += size;
        freed = trimLocked();
    }
    for (const Block& b : freed) {
        freeBlock(b.data, b.size);
    }
}

std::vector<PictureBufferPool::Block> PictureBufferPool::trimLocked() {
    std::vector<Block> freed;
    while (idleBytes_ > maxIdleBytes_ || idle_.size() > maxIdlePictures_) {
        const auto oldest =
            std::min_element(idle_.begin(), idle_.end(),
                             [](const Block& a, const Block& b) { return a.lastUse < b.lastUse; });
        idleBytes_ -= oldest->size;
        freed.push_back(*oldest);
        *oldest = idle_.back();
        idle_.pop_back();
    }
    return freed;
}

void PictureBufferPool::setMaxIdleBytes(std::size_t bytes) {
    setMaxIdle(bytes, kAnyNumberOfPictures);
}

void PictureBufferPool::setMaxIdle(std::size_t bytes, std::size_t pictures) {
    std::vector<Block> freed;
    {
        std::lock_guard lock(mutex_);
        maxIdleBytes_ = bytes;
        maxIdlePictures_ = pictures;
        freed = trimLocked();
    }
    for (const Block& b : freed) {
        freeBlock(b.data, b.size);
    }
}

std::size_t PictureBufferPool::maxIdleBytes() const {
    std::lock_guard lock(mutex_);
    return maxIdleBytes_;
}

void PictureBufferPool::released(void* opaque, std::uint8_t* data) {
    std::size_t size = 0;
    std::memcpy(&size, data - kHeader, sizeof size);
    static_cast<PictureBufferPool*>(opaque)->giveBack(data, size);
}

std::size_t PictureBufferPool::maxIdlePictures() const {
    std::lock_guard lock(mutex_);
    return maxIdlePictures_;
}

std::size_t PictureBufferPool::idlePictures() const {
    std::lock_guard lock(mutex_);
    return idle_.size();
}

std::size_t PictureBufferPool::idleBytes() const {
    std::lock_guard lock(mutex_);
    return idleBytes_;
}

std::uint64_t PictureBufferPool::blocksMade() const {
    std::lock_guard lock(mutex_);
    return made_;
}

}  // namespace tolvane::media
