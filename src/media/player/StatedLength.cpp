#include "media/player/StatedLength.h"

#include <cmath>
#include <limits>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/parseutils.h>
}

namespace tolvane::media {
namespace {

constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

// In floating point: a damaged file's timestamp times the time base's numerator can leave the
// range of 64-bit integers.
double seconds(int64_t value, AVRational base) {
    return static_cast<double>(value) * av_q2d(base);
}

}  // namespace

StatedLength::StatedLength(const AVFormatContext& headerRead) {
    for (unsigned i = 0; i < headerRead.nb_streams; ++i) {
        const AVStream& stream = *headerRead.streams[i];
        streams_.push_back({stream.start_time, stream.duration});
    }
    // Matroska's segment and a movie's header count their length from zero, wherever the
    // timestamps start (a transport stream remuxed with its clock kept starts at 1.4 s). Muxers
    // that count it from the first timestamp make the end read here earlier than the true one:
    // a whole clip is then never taken for a cut one.
    if (headerRead.duration != AV_NOPTS_VALUE && headerRead.duration > 0) {
        wholeEnd_ = static_cast<double>(headerRead.duration) / AV_TIME_BASE;
    }
}

double StatedLength::streamEnd(const AVFormatContext& probed, int index) const {
    if (index < 0 || static_cast<unsigned>(index) >= probed.nb_streams) {
        return kNone;
    }
    const AVStream& stream = *probed.streams[index];
    // A cover picture is one picture whatever length FFmpeg lends it.
    if ((stream.disposition & AV_DISPOSITION_ATTACHED_PIC) != 0) {
        return kNone;
    }
    // Matroska has no field for a track's length: muxers state it in a tag, FFmpeg's as where
    // the track's last block ends, others as the track's length (read here as an end too, the
    // earlier of the two).
    const AVDictionaryEntry* tag =
        av_dict_get(stream.metadata, "DURATION", nullptr, AV_DICT_MATCH_CASE);
    int64_t microseconds = 0;
    if (tag != nullptr && av_parse_time(&microseconds, tag->value, 1) == 0 && microseconds > 0) {
        return static_cast<double>(microseconds) / AV_TIME_BASE;
    }
    // A stream found while probing (a transport stream's) was declared by no header.
    if (static_cast<unsigned>(index) >= streams_.size()) {
        return kNone;
    }
    const Header& header = streams_[static_cast<unsigned>(index)];
    if (header.duration == AV_NOPTS_VALUE || header.duration <= 0) {
        return kNone;
    }
    // A track's length runs from its own first timestamp (a movie's edit list may start it
    // seconds in); where its header leaves that open, from its first packet.
    const int64_t start = header.start != AV_NOPTS_VALUE ? header.start : stream.start_time;
    const double first = start != AV_NOPTS_VALUE ? seconds(start, stream.time_base) : 0;
    return first + seconds(header.duration, stream.time_base);
}

}  // namespace tolvane::media
