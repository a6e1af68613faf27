/*
 * Tests how damaged, cut, noise-filled, mislabelled and special files behave, first straight
 * through MediaDecoder and then through a player driven by PlayerHarness or QueuePlayer. decodeAll
 * collects the decoder's pictures, end state and damage count. picturesLibavcodecGives counts what
 * plain libavcodec decodes from the same file, so each test can require the decoder to lose no
 * more pictures than libavcodec does. Fifo and finishes check that opening or queueing a FIFO
 * never leaves a caller blocked; a reader stuck on the FIFO is freed by opening its writing end.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <thread>

#include "media/player/Fixtures.h"
#include "media/player/MediaDecoder.h"
#include "media/player/PlayerHarness.h"

namespace tolvane::media {
namespace {

// Result of one decodeAll run: openError is filled only when opening fails, and then nothing else
// is. Otherwise exactly one of ended or error ends the loop. frames holds each picture's
// frameIndex in the order the decoder gave them.
struct Decoded {
    std::string openError;
    std::vector<int> frames;  // indexes, in order
    bool ended = false;
    std::string error;
    uint64_t damaged = 0;
};

// Every picture of a file, straight from the decoder.
Decoded decodeAll(const std::string& path) {
    Decoded out;
    auto result = MediaDecoder::open({ItemSource::Kind::file, path}, {});
    // A failed open returns here with frames empty, ended false and damaged 0.
    if (auto* failure = std::get_if<MediaDecoder::OpenError>(&result)) {
        out.openError = failure->message;
        return out;
    }
    auto& decoder = *std::get<std::unique_ptr<MediaDecoder>>(result);
    // Events other than video, end and error, such as audio, are passed over without taking their
    // data.
    for (;;) {
        const auto event = decoder.next();
        if (event == MediaDecoder::Event::video) {
            out.frames.push_back(testing::frameIndex(decoder.takeVideo()));
        } else if (event == MediaDecoder::Event::end) {
            out.ended = true;
            break;
        } else if (event == MediaDecoder::Event::error) {
            out.error = decoder.error();
            break;
        }
    }
    // Read after the loop, so it covers every packet the decoder skipped up to the end or the
    // error.
    out.damaged = decoder.damagedCount();
    return out;
}

// How many pictures libavcodec itself gives for the file's video, threaded as the player's
// decoders are and showing all it decodes, when every error is passed over and the decoder is
// drained to its end.
int picturesLibavcodecGives(const std::string& path) {
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0 ||
        avformat_find_stream_info(format, nullptr) < 0) {
        ADD_FAILURE() << "cannot open " << path;
        return -1;
    }
    const int video = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVCodec* codec = avcodec_find_decoder(format->streams[video]->codecpar->codec_id);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(context, format->streams[video]->codecpar);
    // The thread count is held between 1 and 4. On a 16-core host it is 4; where
    // hardware_concurrency reports 0 it is 1.
    context->thread_count =
        static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
    context->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    // Shows pictures even when their references are damaged or missing, so the count includes
    // every picture libavcodec can produce.
    context->flags2 |= AV_CODEC_FLAG2_SHOW_ALL;
    avcodec_open2(context, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    int count = 0;
    // Before the flush (flushed false) any non-zero result ends the receiving, EAGAIN included.
    // While draining, only EOF or EAGAIN ends it, and every other error is passed over so that the
    // pictures after it are still counted.
    const auto receive = [&](bool flushed) {
        for (;;) {
            const int r = avcodec_receive_frame(context, frame);
            if (r == 0) {
                ++count;
                av_frame_unref(frame);
            } else if (r == AVERROR_EOF || r == AVERROR(EAGAIN) || !flushed) {
                return;
            }
        }
    };
    // Failures of avcodec_send_packet are ignored, so a damaged packet is simply dropped and
    // decoding goes on with the next one.
    while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == video) {
            avcodec_send_packet(context, packet);
            receive(false);
        }
        av_packet_unref(packet);
    }
    // A null packet puts the decoder into draining, so the pictures still held by its threads come
    // out in receive(true).
    avcodec_send_packet(context, nullptr);
    receive(true);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    avformat_close_input(&format);
    return count;
}

// The damaged clip has noise in video packets 45 and 89 and in audio packet 100 (see
// damagedClip3s). Decoding must still reach the end, count the damage and keep at least 80 of the
// 90 pictures.
TEST(DamagedMedia, DamagedPacketsAreSkippedAndCounted) {
    const auto damaged = decodeAll(testing::damagedClip3s());
    EXPECT_TRUE(damaged.ended) << damaged.error;
    EXPECT_GT(damaged.damaged, 0u);
    // The damaged picture and those that depend on it may be lost; the rest plays on.
    EXPECT_GE(damaged.frames.size(), 80u);
    ASSERT_FALSE(damaged.frames.empty());
    EXPECT_EQ(damaged.frames.front(), 0);
    // The last packet is damaged: the pictures that need it may be gone, but none the decoder
    // still holds after it.
    EXPECT_GE(damaged.frames.back(), 85);
    // The decoder may lose only what libavcodec itself loses from the same file; any extra or
    // missing picture makes the counts differ.
    EXPECT_EQ(static_cast<int>(damaged.frames.size()),
              picturesLibavcodecGives(testing::damagedClip3s()));

    // The player shows the clip to its end without failing the item.
    testing::PlayerHarness h;
    const auto item = h.append(testing::damagedClip3s());
    h.player.setActionAtItemEnd(ActionAtItemEnd::none);
    h.player.setRate(1);
    // The item and the player must both stay readyToPlay. With ActionAtItemEnd::none, the picture
    // shownAt 103.5 must be the decoder's last picture.
    const auto shown = h.play(100.0, 3.2);
    EXPECT_EQ(item->status(), ItemStatus::readyToPlay) << item->error();
    EXPECT_EQ(h.player.status(), PlayerStatus::readyToPlay);
    EXPECT_GE(shown.size(), 80u);
    EXPECT_EQ(h.shownAt(103.5), damaged.frames.back());
}

// The cut copy ends 8 bytes into video packet 60, so between 45 and 89 pictures can come out, in
// rising order.
TEST(DamagedMedia, ACutFileEndsWhereItsDataEnds) {
    const auto cut = decodeAll(testing::cutClip3s());
    EXPECT_TRUE(cut.ended) << cut.error;
    ASSERT_GE(cut.frames.size(), 45u);
    EXPECT_LT(cut.frames.size(), 90u);
    // The pictures up to the cut in order (a reordered one whose packet lies past the cut may
    // be missing).
    EXPECT_EQ(cut.frames.front(), 0);
    EXPECT_TRUE(std::is_sorted(cut.frames.begin(), cut.frames.end()));
    // The gap between the last index and the count allows at most two missing pictures. For
    // example, a last index of 59 with 58 pictures gives 59 + 1 - 58 = 2, which passes; 57
    // pictures would fail.
    EXPECT_LE(cut.frames.back() + 1 - static_cast<int>(cut.frames.size()), 2);
    EXPECT_EQ(static_cast<int>(cut.frames.size()), picturesLibavcodecGives(testing::cutClip3s()));

    testing::PlayerHarness h;
    const auto item = h.append(testing::cutClip3s());
    h.player.setActionAtItemEnd(ActionAtItemEnd::none);
    h.player.setRate(1);
    h.play(100.0, 3.2);
    EXPECT_EQ(item->status(), ItemStatus::readyToPlay) << item->error();
    EXPECT_EQ(h.shownAt(103.5), cut.frames.back());
}

TEST(DamagedMedia, AStreamThatNeverDecodesAgainFailsTheItem) {
    // Noise from a fifth of the file on: no packet after it can be decoded.
    const std::string path =
        testing::overwrittenCopy(testing::faststartClip3s(), "noise-tail.mov", 0.2, 0);
    const auto decoded = decodeAll(path);
    // Once no packet decodes any more, the decoder stops with an error that names the failed
    // decoding instead of reaching its end.
    EXPECT_FALSE(decoded.ended);
    EXPECT_NE(decoded.error.find("decoding failed"), std::string::npos) << decoded.error;

    testing::PlayerHarness h;
    const auto item = h.append(path);
    h.player.setRate(1);
    h.play(100.0, 3.2);
    EXPECT_EQ(item->status(), ItemStatus::failed);
    EXPECT_EQ(h.player.status(), PlayerStatus::failed);
}

// Two copies of a raw-video clip whose sample entry claims 0x0 or 16000x16000, and a PNG named
// .mp4. Each gets its own harness, and each must fail both the item and the player with a
// non-empty error.
TEST(DamagedMedia, FilesThatPromiseWhatTheyDoNotHoldFail) {
    for (const std::string& path :
         {testing::rawVideoClaiming(0, 0), testing::rawVideoClaiming(16000, 16000),
          testing::stillPictureNamedMp4()}) {
        testing::PlayerHarness h;
        const auto item = h.append(path);
        h.player.setRate(1);
        h.play(100.0, 0.5);
        EXPECT_EQ(item->status(), ItemStatus::failed) << path;
        EXPECT_EQ(h.player.status(), PlayerStatus::failed) << path;
        EXPECT_FALSE(h.player.error().empty()) << path;
    }
}

// A FIFO, opened for reading, blocks until someone writes; a reader that hangs there is freed
// by opening the other end.
struct Fifo {
    // The process id in the name keeps test processes running in parallel apart. A leftover entry
    // of that name is unlinked first, because mkfifo fails on an existing path.
    Fifo() {
        path = (std::filesystem::temp_directory_path() /
                ("tolvane-fifo-" + std::to_string(::getpid()) + ".mov"))
                   .string();
        ::unlink(path.c_str());
        if (::mkfifo(path.c_str(), 0600) != 0) {
            throw std::runtime_error("mkfifo failed");
        }
    }
    ~Fifo() { ::unlink(path.c_str()); }
    // O_NONBLOCK makes the open fail at once if no reader is waiting. If a reader is stuck opening
    // the FIFO, this open succeeds and lets the reader go on; the write end is closed at once, so
    // that reader sees end of file.
    void release() const {
        const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) {
            ::close(fd);
        }
    }
    std::string path;
};

// Waits up to 200 turns of 10 ms (2 s) for work. If it is still not done, keeps releasing the FIFO
// every 10 ms until work finishes, then returns false, so a blocked open fails the test instead of
// hanging it.
template <class Result>
bool finishes(std::future<Result>& work, const Fifo& fifo) {
    for (int turn = 0; turn < 200; ++turn) {
        if (work.wait_for(std::chrono::milliseconds(10)) == std::future_status::ready) {
            return true;
        }
    }
    while (work.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
        fifo.release();
    }
    return false;
}

TEST(SpecialFiles, AFifoIsRefusedWithoutBlocking) {
    Fifo fifo;
    // The lambda reports whether open refused the FIFO. Returning at all is checked separately by
    // finishes.
    auto refused = std::async(std::launch::async, [&] {
        const auto result = MediaDecoder::open({ItemSource::Kind::file, fifo.path}, {});
        return std::holds_alternative<MediaDecoder::OpenError>(result);
    });
    ASSERT_TRUE(finishes(refused, fifo)) << "opening a FIFO blocked";
    EXPECT_TRUE(refused.get());
}

// insert must return without opening the FIFO on the caller's thread. The item's status is then
// polled through update until it leaves unknown.
TEST(SpecialFiles, AThreadedPlayerOpensOnTheItemsThread) {
    Fifo fifo;
    base::FakeClock clock(0);
    QueuePlayer player({&clock, false, nullptr, {}});
    const auto item = PlayerItem::file(fifo.path);
    auto insert = std::async(std::launch::async, [&] { return player.insert(item, nullptr); });
    ASSERT_TRUE(finishes(insert, fifo)) << "inserting an item blocked its caller";
    EXPECT_TRUE(insert.get());
    // At most 2000 turns of about 1 ms each, so the item has roughly two seconds to be looked at.
    for (int turn = 0; turn < 2000 && item->status() == ItemStatus::unknown; ++turn) {
        player.update(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(item->status(), ItemStatus::failed);
    // Items further down the queue are looked at on a thread too.
    std::vector<std::shared_ptr<PlayerItem>> queued;
    for (int i = 0; i < 3; ++i) {
        queued.push_back(PlayerItem::file(testing::counterClip1s()));
    }
    const auto fifoLater = PlayerItem::file(fifo.path);
    queued.push_back(fifoLater);
    // Each item goes in after the current last one, so the FIFO item ends up fourth behind three
    // normal clips.
    auto append = std::async(std::launch::async, [&] {
        for (const auto& q : queued) {
            player.insert(q, player.items().back());
        }
        return true;
    });
    ASSERT_TRUE(finishes(append, fifo)) << "queueing an item blocked its caller";
    // Waits until the FIFO item and the third clip have both been looked at, since they may be
    // settled in either order.
    for (int turn = 0; turn < 2000 && (fifoLater->status() == ItemStatus::unknown ||
                                       queued[2]->status() == ItemStatus::unknown);
         ++turn) {
        player.update(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(fifoLater->status(), ItemStatus::failed);
    // A 1 s counter clip in the same queue still gets its full duration, so a FIFO in the queue
    // holds up no other item.
    EXPECT_DOUBLE_EQ(queued[2]->duration(), 1.0);
}

}  // namespace
}  // namespace tolvane::media
