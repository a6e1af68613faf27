#include <gtest/gtest.h>

extern "C" {
#include <libavutil/log.h>
}

#include <algorithm>

#include "base/Log.h"
#include "media/player/FfmpegLog.h"
#include "media/player/Fixtures.h"
#include "media/player/MediaDecoder.h"

namespace tolvane::media {
namespace {

bool contains(const std::vector<std::string>& lines, const std::string& text) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find(text) != std::string::npos;
    });
}

TEST(FfmpegLog, MessagesGoToTheProjectLogByLevel) {
    routeFfmpegLog();
    base::ScopedLogCapture log;
    av_log(nullptr, AV_LOG_FATAL, "cannot go on %d\n", 1);
    av_log(nullptr, AV_LOG_ERROR, "damaged %s", "slice");  // finished by the next call
    av_log(nullptr, AV_LOG_ERROR, " at %d\n", 7);
    av_log(nullptr, AV_LOG_WARNING, "odd timestamps\n");
    av_log(nullptr, AV_LOG_INFO, "stream info\n");
    av_log(nullptr, AV_LOG_DEBUG, "details\n");
    EXPECT_EQ(log.errors(),
              std::vector<std::string>{"*** ERROR .playback: FFmpeg: cannot go on 1"});
    EXPECT_EQ(log.traces(),
              (std::vector<std::string>{"FFmpeg: damaged slice at 7", "FFmpeg: odd timestamps"}));
}

TEST(FfmpegLog, ADecoderRoutesItsComplaints) {
    base::ScopedLogCapture log;
    // Opening anything installs the route; the damaged clip then makes the decoder complain.
    {
        auto result = MediaDecoder::open({ItemSource::Kind::file, testing::damagedClip3s()}, {});
        auto& decoder = *std::get<std::unique_ptr<MediaDecoder>>(result);
        while (decoder.next() != MediaDecoder::Event::end) {
        }
    }
    EXPECT_TRUE(contains(log.traces(), "Invalid NAL unit size"));
    // What was skipped is counted in the log once the medium is closed.
    EXPECT_TRUE(contains(log.traces(), "damaged packets or pictures of a medium"));
    EXPECT_TRUE(log.errors().empty());
}

}  // namespace
}  // namespace tolvane::media
