/*
 * Tests a pool that gives each decoded picture one memory block. PictureBufferPool::allocate fills
 * an AVFrame's plane pointers, line sizes and a single buffer reference, and freeing the frame's
 * last reference hands the block back. Each test builds a bare AVCodecContext and AVFrame with the
 * format and size a decoder would set, calls allocate, and checks what FFmpeg would see. The
 * checks cover: plane layout against avcodec_align_dimensions2 and av_image_fill_linesizes, block
 * reuse and the idle allowance through blocksMade and idleBytes, refusals, concurrent callers,
 * reuse across real MediaDecoder runs, and how PictureMemoryPlanner's outputs set the shared
 * pool's idle limits.
 */
#include "media/player/PictureBufferPool.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <thread>
#include <variant>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
}

#include "media/player/Fixtures.h"
#include "media/player/MediaDecoder.h"
#include "media/player/PictureMemory.h"

namespace tolvane::media {
namespace {

// avcodec_free_context needs the address of a pointer, so the by-value parameter supplies one.
struct CodecContextDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
// av_frame_free also drops the frame's buffer references, which is how a test hands a pool block
// back.
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using Context = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using Frame = std::unique_ptr<AVFrame, FrameDeleter>;

// Sets the codec, pixel format and coded size a decoder has when it asks for a picture; the
// context is never opened.
Context decoderContext(AVCodecID codec, AVPixelFormat format, int width, int height) {
    Context c(avcodec_alloc_context3(avcodec_find_decoder(codec)));
    c->pix_fmt = format;
    c->width = width;
    c->height = height;
    return c;
}

// A frame with only format and size set, and no data or buffers; allocate must fill data, linesize
// and buf.
Frame pictureFrame(AVPixelFormat format, int width, int height) {
    Frame f(av_frame_alloc());
    f->format = format;
    f->width = width;
    f->height = height;
    return f;
}

// Odd sizes and every plane shape the common decoders ask for: each plane starts aligned,
// rows are long enough and aligned as the decoder needs, and every plane with its padding lies
// inside the one buffer, apart from the others.
TEST(PictureBufferPool, LaysOutPlanesAsTheDecoderNeeds) {
    struct Case {
        AVCodecID codec;
        AVPixelFormat format;
        int width, height;
    };
    // Sizes that are odd or not multiples of 16 (1917x1079, 333x97, 7x5) and formats with four
    // planes (YUVA), three (planar YUV), two (P010) and one (RGBA, UYVY), in 8, 10 and 12 bits.
    const Case cases[] = {
        {AV_CODEC_ID_PRORES, AV_PIX_FMT_YUV422P10LE, 1920, 1080},
        {AV_CODEC_ID_PRORES, AV_PIX_FMT_YUVA444P12LE, 333, 97},
        {AV_CODEC_ID_H264, AV_PIX_FMT_YUV420P, 1917, 1079},
        {AV_CODEC_ID_H264, AV_PIX_FMT_YUV422P10LE, 1920, 1088},
        {AV_CODEC_ID_DNXHD, AV_PIX_FMT_YUV422P, 1920, 1080},
        {AV_CODEC_ID_HEVC, AV_PIX_FMT_P010LE, 321, 241},
        {AV_CODEC_ID_HAP, AV_PIX_FMT_RGBA, 65, 33},
        {AV_CODEC_ID_RAWVIDEO, AV_PIX_FMT_UYVY422, 7, 5},
    };
    // One pool serves every case; each case's frame is freed at the end of its iteration, so its
    // block is back in the pool before the next allocation.
    PictureBufferPool pool(1 << 20);
    for (const Case& c : cases) {
        SCOPED_TRACE(av_get_pix_fmt_name(c.format));
        Context context = decoderContext(c.codec, c.format, c.width, c.height);
        Frame frame = pictureFrame(c.format, c.width, c.height);
        // The whole picture must sit behind buf[0] alone, and extended_data must equal data, since
        // no format here has more planes than data holds.
        ASSERT_TRUE(pool.allocate(context.get(), frame.get()));
        ASSERT_NE(frame->buf[0], nullptr);
        EXPECT_EQ(frame->buf[1], nullptr);
        EXPECT_EQ(frame->extended_data, frame->data);

        int width = c.width, height = c.height;
        int rowAlign[AV_NUM_DATA_POINTERS] = {};
        // Recomputes what the decoder needs: width and height grow to the codec's padded size, and
        // rowAlign gets each plane's line alignment. For H.264 at 1917x1079 the size grows to at
        // least 1920 by 1088.
        avcodec_align_dimensions2(context.get(), &width, &height, rowAlign);
        int rowBytes[4] = {};
        // Minimum row bytes of each plane at the padded width; the pool's linesize may be larger,
        // never smaller.
        ASSERT_GE(av_image_fill_linesizes(rowBytes, c.format, width), 0);
        const int planes = av_pix_fmt_count_planes(c.format);
        const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(c.format);
        const uint8_t* begin = frame->buf[0]->data;
        const uint8_t* end = begin + frame->buf[0]->size;
        const uint8_t* previousEnd = begin;
        for (int p = 0; p < planes; ++p) {
            SCOPED_TRACE(p);
            ASSERT_NE(frame->data[p], nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(frame->data[p]) % 64, 0u);
            EXPECT_GE(frame->linesize[p], rowBytes[p]);
            // Skips the modulo where no alignment was given, avoiding a division by zero.
            if (rowAlign[p] > 0) {
                EXPECT_EQ(frame->linesize[p] % rowAlign[p], 0);
            }
            // Only planes 1 and 2 of a non-RGB format are subsampled. The alpha plane of YUVA has
            // full height, and P010's interleaved chroma in plane 1 has half. For YUV420P at a
            // padded height of 1088, chroma has AV_CEIL_RSHIFT(1088, 1) = 544 rows.
            const bool chroma = (p == 1 || p == 2) && (desc->flags & AV_PIX_FMT_FLAG_RGB) == 0;
            const int rows = chroma ? AV_CEIL_RSHIFT(height, desc->log2_chroma_h) : height;
            // Planes must follow one another without overlap: each starts at or after the end of
            // the previous plane's last row. The product is taken in ptrdiff_t so that linesize
            // times rows cannot overflow int.
            EXPECT_GE(frame->data[p], previousEnd);
            previousEnd = frame->data[p] + static_cast<ptrdiff_t>(frame->linesize[p]) * rows;
            // Each plane plus 16 bytes of padding must still end inside the block.
            EXPECT_LE(previousEnd + 16, end);
        }
        // Data pointers past the format's plane count must stay null.
        for (int p = planes; p < AV_NUM_DATA_POINTERS; ++p) {
            EXPECT_EQ(frame->data[p], nullptr);
        }
    }
}

TEST(PictureBufferPool, ReusesReturnedBlocksAndKeepsOnlyItsIdleAllowance) {
    // Allocates a 640x360 picture into the given frame and returns its block's start, or null if
    // allocation failed, so blocks can be told apart by address.
    const auto blockOf = [](PictureBufferPool& pool, const Frame& frame) {
        Context context = decoderContext(AV_CODEC_ID_PRORES, AV_PIX_FMT_YUV422P10LE, 640, 360);
        EXPECT_TRUE(pool.allocate(context.get(), frame.get()));
        return frame->buf[0] != nullptr ? frame->buf[0]->data : nullptr;
    };
    const auto frame = [] { return pictureFrame(AV_PIX_FMT_YUV422P10LE, 640, 360); };
    size_t blockSize = 0;
    {
        // A pool with no idle allowance only measures one block's size for this picture, so the
        // allowance below can be set in whole blocks: 2.5 blocks keeps two idle.
        PictureBufferPool sizing(0);
        Frame f = frame();
        blockOf(sizing, f);
        blockSize = f->buf[0]->size;
    }
    // Room for two idle blocks.
    PictureBufferPool pool(2 * blockSize + blockSize / 2);
    std::vector<Frame> held;
    std::set<const uint8_t*> blocks;
    // Four pictures held at once need four distinct blocks, all newly made, with nothing idle.
    for (int i = 0; i < 4; ++i) {
        held.push_back(frame());
        blocks.insert(blockOf(pool, held.back()));
    }
    EXPECT_EQ(blocks.size(), 4u);
    EXPECT_EQ(pool.blocksMade(), 4u);
    EXPECT_EQ(pool.idleBytes(), 0u);

    // The last block let go serves the next picture; a frame's copy keeps the block busy.
    const uint8_t* last = held[3]->buf[0]->data;
    // The clone adds a second reference to the same buffer, so resetting held[3] leaves the block
    // busy; only dropping the copy makes it idle, counted at its full size.
    Frame copy(av_frame_clone(held[3].get()));
    held[3].reset();
    EXPECT_EQ(pool.idleBytes(), 0u);
    copy.reset();
    EXPECT_EQ(pool.idleBytes(), blockSize);
    Frame again = frame();
    // The next request of the same size takes back that idle block instead of making a fifth.
    EXPECT_EQ(blockOf(pool, again), last);
    EXPECT_EQ(pool.blocksMade(), 4u);

    // Everything let go: only the allowance stays idle.
    held.clear();
    again.reset();
    EXPECT_EQ(pool.idleBytes(), 2 * blockSize);
    // A picture of another size gets a block of its own.
    Context context = decoderContext(AV_CODEC_ID_PRORES, AV_PIX_FMT_YUV422P10LE, 320, 180);
    Frame small = pictureFrame(AV_PIX_FMT_YUV422P10LE, 320, 180);
    ASSERT_TRUE(pool.allocate(context.get(), small.get()));
    EXPECT_EQ(pool.blocksMade(), 5u);
}

// A 1080p 4:2:0 picture takes a little over 3 MiB: the pages past its end are never made
// resident, not even as part of a huge page, whatever the process did with its memory before.
TEST(PictureBufferPool, APictureTakesNoMemoryPastItsEnd) {
    // Zero allowance: the block is not kept idle once the frame goes.
    PictureBufferPool pool(0);
    Context context = decoderContext(AV_CODEC_ID_H264, AV_PIX_FMT_YUV420P, 1920, 1080);
    Frame frame = pictureFrame(AV_PIX_FMT_YUV420P, 1920, 1080);
    ASSERT_TRUE(pool.allocate(context.get(), frame.get()));
    const std::size_t used = frame->buf[0]->size;
    // Writes every byte of the picture so that each of its pages becomes resident.
    std::memset(frame->buf[0]->data, 1, used);
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(frame->buf[0]->data) + used;
    // firstAfter rounds the picture's end up to the next page, and blockEnd rounds it up to the
    // next 2 MiB boundary, where a huge page holding the end would stop. If the end lies 1.2 MiB
    // past a 2 MiB boundary, the 0.8 MiB up to the next boundary is checked.
    const std::uintptr_t firstAfter = (end + page - 1) / page * page;
    const std::uintptr_t blockEnd =
        (end + (std::size_t{2} << 20) - 1) / (std::size_t{2} << 20) * (std::size_t{2} << 20);
    // The two are equal only when the end falls on a 2 MiB boundary, which would leave nothing to
    // check.
    ASSERT_GT(blockEnd, firstAfter);
    std::vector<unsigned char> resident((blockEnd - firstAfter) / page);
    // mincore sets the low bit of a page's byte when that page is resident; no page past the
    // picture may have it.
    ASSERT_EQ(
        ::mincore(reinterpret_cast<void*>(firstAfter), blockEnd - firstAfter, resident.data()), 0);
    EXPECT_EQ(
        std::count_if(resident.begin(), resident.end(), [](unsigned char r) { return r & 1; }), 0);
}

// Each case must be refused: a palette, a GPU surface format, no format, zero width, and 2^20 by
// 2^20 16-bit 4:4:4, which is 2^40 pixels times 2 bytes times 3 planes, about 6 TiB. A refusal
// leaves buf[0] null and makes no block.
TEST(PictureBufferPool, RefusesPicturesItCannotLayOut) {
    PictureBufferPool pool(1 << 20);
    const struct {
        const char* name;
        AVPixelFormat format;
        int width, height;
    } cases[] = {
        {"palette", AV_PIX_FMT_PAL8, 16, 16},
        {"in GPU memory", AV_PIX_FMT_VAAPI, 16, 16},
        {"unknown layout", AV_PIX_FMT_NONE, 16, 16},
        {"no size", AV_PIX_FMT_YUV420P, 0, 16},
        {"absurd size", AV_PIX_FMT_YUV444P16LE, 1 << 20, 1 << 20},
    };
    for (const auto& c : cases) {
        Context context = decoderContext(AV_CODEC_ID_H264, c.format, c.width, c.height);
        Frame frame = pictureFrame(c.format, c.width, c.height);
        EXPECT_FALSE(pool.allocate(context.get(), frame.get())) << c.name;
        EXPECT_EQ(frame->buf[0], nullptr) << c.name;
    }
    EXPECT_EQ(pool.blocksMade(), 0u);
}

// Threaded decoders ask and let go from many threads at once.
TEST(PictureBufferPool, ServesManyThreadsAtOnce) {
    // Each thread keeps at most four pictures alive at once: it pushes one, then erases the oldest
    // once more than three are held. Four threads then need at most 16 blocks when freed blocks
    // are reused.
    PictureBufferPool pool(8 << 20);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&pool, t] {
            Context context = decoderContext(AV_CODEC_ID_H264, AV_PIX_FMT_YUV420P, 64 + t, 48);
            std::vector<Frame> held;
            for (int i = 0; i < 200; ++i) {
                held.push_back(pictureFrame(AV_PIX_FMT_YUV420P, 64 + t, 48));
                ASSERT_TRUE(pool.allocate(context.get(), held.back().get()));
                held.back()->data[0][0] = static_cast<uint8_t>(i);
                if (held.size() > 3) {
                    held.erase(held.begin());
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_LE(pool.blocksMade(), 4u * 4u);
}

// Pictures of one clip, decoded twice by two decoders one after the other, come from the
// blocks the first decoder returned, and are decoded as before.
TEST(PictureBufferPool, DecodersShareTheirPictureMemory) {
    // Decodes counterClip1s to its end and checks that its 30 pictures arrive in order, with every
    // other event being audio.
    const auto decodeAll = [] {
        auto opened = MediaDecoder::open({ItemSource::Kind::file, testing::counterClip1s()}, {});
        auto& decoder = *std::get<std::unique_ptr<MediaDecoder>>(opened);
        int index = 0;
        for (MediaDecoder::Event e; (e = decoder.next()) != MediaDecoder::Event::end;) {
            if (e == MediaDecoder::Event::video) {
                EXPECT_EQ(testing::frameIndex(decoder.takeVideo()), index++);
            } else {
                EXPECT_EQ(e, MediaDecoder::Event::audio);
            }
        }
        EXPECT_EQ(index, 30);
    };
    decodeAll();
    // The first run fills the shared pool. The second may make fewer than half as many blocks
    // again: after 10, it may make at most 4 more.
    const uint64_t made = PictureBufferPool::shared().blocksMade();
    EXPECT_GE(made, 4u);
    decodeAll();
    // Threads may keep a picture or two more in flight the second time.
    EXPECT_LT(PictureBufferPool::shared().blocksMade() - made, made / 2);
}

// One 1080p output plays a clip: what stays idle once its pictures are let go is the pictures
// of the clip that played, kIdlePictures of them, not as many as fit the room a 1080p output's
// 4:2:2 pictures would take.
TEST(PictureBufferPool, WhatStaysIdleFollowsThePicturesOfTheClipThatPlayed) {
    struct Case {
        const char* name;
        int width, height;
    };
    auto& planner = PictureMemoryPlanner::shared();
    auto& pool = PictureBufferPool::shared();
    const int output = 0;
    for (const Case c : {Case{"a 720p clip", 1280, 720}, Case{"a 1080p clip", 1920, 1080}}) {
        SCOPED_TRACE(c.name);
        // Switching the output to a still first empties the shared pool's idle pictures, so each
        // case starts from none; playing then sizes the allowance for a 1080p output.
        planner.setOutput(&output, {1920, 1080, false});
        ASSERT_EQ(pool.idlePictures(), 0u);
        planner.setOutput(&output, {1920, 1080, true});
        Context context = decoderContext(AV_CODEC_ID_H264, AV_PIX_FMT_YUV420P, c.width, c.height);
        std::vector<Frame> decoded;
        // Holds twice kIdlePictures pictures of the clip's size, then frees them all. Only
        // kIdlePictures stay idle, each of the clip's own block size, even where the 1080p
        // allowance would fit more of the smaller 720p blocks.
        for (std::size_t i = 0; i < 2 * PictureMemory::kIdlePictures; ++i) {
            decoded.push_back(pictureFrame(AV_PIX_FMT_YUV420P, c.width, c.height));
            ASSERT_TRUE(pool.allocate(context.get(), decoded.back().get()));
        }
        const std::size_t block = decoded.front()->buf[0]->size;
        decoded.clear();
        EXPECT_EQ(pool.idlePictures(), PictureMemory::kIdlePictures);
        EXPECT_EQ(pool.idleBytes(), PictureMemory::kIdlePictures * block);
    }
    // Removing the only output sets the limits to zero, so the idle pictures are freed and the
    // shared pool is left empty for other tests.
    planner.removeOutput(&output);
    EXPECT_EQ(pool.idlePictures(), 0u);
}

}  // namespace
}  // namespace tolvane::media
