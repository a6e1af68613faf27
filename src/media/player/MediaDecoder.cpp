#include "media/player/MediaDecoder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <optional>
#include <string_view>
#include <thread>
#include <tuple>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/opt.h>
#include <libavutil/parseutils.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
}

#include "base/Log.h"
#include "media/player/CutShort.h"
#include "media/player/Deinterlacer.h"
#include "media/player/FfmpegLog.h"
#include "media/player/PictureBufferPool.h"
#include "media/player/PictureConverter.h"
#include "media/player/PictureLoss.h"
#include "media/player/PictureMemory.h"
#include "media/player/RenderablePlanes.h"
#include "media/player/stated/FileStatement.h"

namespace tolvane::media {
namespace {

// Network protocols a stream URL may use, and what its scheme may be. Anything that reads local
// files ("file", "concat", "subfile", "data", ...) is left out so a URL from the network can
// never reach into the file system, also not through a playlist that names further URLs.
constexpr const char* kStreamProtocols =
    "http,https,tcp,tls,crypto,hls,rtmp,rtmps,rtsp,rtp,srtp,udp";
constexpr std::array<const char*, 7> kStreamSchemes = {"http", "https", "rtmp", "rtmps",
                                                       "rtsp", "rtp",   "udp"};

// Damage is skipped as players skip it; a stream fails only when nothing of it decodes for this
// many packets in a row or this much media time.
constexpr int kMaxFailuresInARow = 50;
constexpr double kMaxUndecodableStretch = 2.0;
// Video packets passed over after a seek, or at the start of a stream joined mid-way, while
// waiting for one decoding can start at; a stream that marks none by then is decoded as it
// comes.
constexpr int kMaxPacketsBeforeKeyframe = 600;
// A packet that ends this close to where FFmpeg takes the medium to end is its last: FFmpeg
// rebuilds the length of a file whose stated sizes it dropped from the data there is.
constexpr double kReachingTheEnd = 0.05;
// The largest picture side the renderer takes.
constexpr int kLargestSide = 32768;

double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string errorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(code, text, sizeof text);
    return text;
}

bool hasAllowedScheme(const std::string& url) {
    const auto colon = url.find("://");
    if (colon == std::string::npos || colon == 0) {
        return false;
    }
    std::string scheme = url.substr(0, colon);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return std::find_if(kStreamSchemes.begin(), kStreamSchemes.end(),
                        [&](const char* s) { return scheme == s; }) != kStreamSchemes.end();
}

// In floating point: a damaged or hostile file's timestamp times the time base's numerator can
// leave the range of 64-bit integers.
double seconds(int64_t value, AVRational base) {
    return static_cast<double>(value) * base.num / base.den;
}

PixelFormat pixelFormatOf(int format) {
    switch (format) {
        case AV_PIX_FMT_YUV420P:
        case AV_PIX_FMT_YUVJ420P:
            return PixelFormat::yuv420p;
        case AV_PIX_FMT_YUV422P:
        case AV_PIX_FMT_YUVJ422P:
            return PixelFormat::yuv422p;
        case AV_PIX_FMT_YUV444P:
        case AV_PIX_FMT_YUVJ444P:
            return PixelFormat::yuv444p;
        case AV_PIX_FMT_NV12:
            return PixelFormat::nv12;
        case AV_PIX_FMT_YUV420P10LE:
            return PixelFormat::yuv420p10;
        case AV_PIX_FMT_RGBA:
            return PixelFormat::rgba;
        case AV_PIX_FMT_BGRA:
            return PixelFormat::bgra;
        case AV_PIX_FMT_GRAY8:
            return PixelFormat::gray;
        default:
            return PixelFormat::unsupported;
    }
}

ColourMatrix matrixOf(AVColorSpace space, int height) {
    switch (space) {
        case AVCOL_SPC_BT709:
            return ColourMatrix::bt709;
        case AVCOL_SPC_BT470BG:
        case AVCOL_SPC_SMPTE170M:
            return ColourMatrix::bt601;
        case AVCOL_SPC_BT2020_NCL:
        case AVCOL_SPC_BT2020_CL:
            return ColourMatrix::bt2020;
        default:
            // Untagged video: standard definition follows BT.601, everything larger BT.709.
            return height > 576 ? ColourMatrix::bt709 : ColourMatrix::bt601;
    }
}

TransferFunction transferOf(AVColorTransferCharacteristic trc) {
    if (trc == AVCOL_TRC_SMPTE2084) {
        return TransferFunction::pq;
    }
    if (trc == AVCOL_TRC_ARIB_STD_B67) {
        return TransferFunction::hlg;
    }
    return TransferFunction::sdr;
}

// A path that names anything but a regular file (a FIFO, a device) could block an open or a read
// for good, out of reach of the interrupt callback: such paths are refused before FFmpeg opens
// them. Opening without blocking and asking the open descriptor leaves no gap for a swap.
std::optional<std::string> regularFileProblem(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return "Cannot open the medium: " + std::string(std::strerror(errno));
    }
    struct stat info {};
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    ::close(fd);
    if (!regular) {
        return std::string("Cannot open the medium: not a regular file");
    }
    return std::nullopt;
}

// Image demuxers read one picture with no length: such a file is a still, not a video.
bool isStillPictureFormat(const AVInputFormat* format) {
    if (format == nullptr || format->name == nullptr) {
        return false;
    }
    const std::string_view name = format->name;
    return name == "image2" || name == "image2pipe" ||
           (name.size() > 5 && name.substr(name.size() - 5) == "_pipe");
}

// FFmpeg's own VP9 decoder drops the alpha that WebM carries beside the picture; libvpx's keeps
// it. The Matroska demuxer reports that alpha as the track's "alpha_mode" tag.
const AVCodec* decoderFor(const AVStream& stream) {
    if (stream.codecpar->codec_id == AV_CODEC_ID_VP9) {
        const AVDictionaryEntry* alpha = av_dict_get(stream.metadata, "alpha_mode", nullptr, 0);
        if (alpha != nullptr && std::string_view(alpha->value) == "1") {
            if (const AVCodec* libvpx = avcodec_find_decoder_by_name("libvpx-vp9")) {
                return libvpx;
            }
        }
    }
    return avcodec_find_decoder(stream.codecpar->codec_id);
}

// How one decoder fares since it last gave something.
struct StreamHealth {
    int failures = 0;
    double failingSince = std::numeric_limits<double>::quiet_NaN();
    double lastPacketTime = std::numeric_limits<double>::quiet_NaN();
    std::string lastError;

    void recovered() {
        failures = 0;
        failingSince = std::numeric_limits<double>::quiet_NaN();
    }
    void failed(int code) {
        ++failures;
        if (std::isnan(failingSince)) {
            failingSince = lastPacketTime;
        }
        lastError = errorText(code);
    }
    bool hopeless() const {
        return failures >= kMaxFailuresInARow ||
               (failures > 0 && lastPacketTime - failingSince >= kMaxUndecodableStretch);
    }
};

}  // namespace

struct MediaDecoder::Impl {
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    int videoStream = -1;
    int audioStream = -1;
    SwrContext* resampler = nullptr;
    AVChannelLayout resamplerLayout{};
    int resamplerFormat = -1;
    int resamplerRate = 0;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    double startTime = 0;
    double lastVideoPts = 0;
    double frameDuration = 1.0 / 30;
    bool demuxEnded = false;
    bool readAny = false;
    bool videoDone = true;
    bool audioDone = true;
    StreamHealth videoHealth;
    StreamHealth audioHealth;
    int readFailures = 0;
    uint64_t damaged = 0;
    uint64_t videoFrames = 0;
    PictureLoss pictureLoss{0};
    // Of a local file: its path, and what its structure states of its size.
    std::string filePath;
    FileStatement stated;
    CutShort cutShort;
    // Where FFmpeg takes the medium to end, on its clock: a player stops reading there, short of
    // the end of the data, and a file whose lengths FFmpeg rebuilt from its data ends there too.
    double mediumEnd = std::numeric_limits<double>::infinity();
    bool reachedMediumEnd = false;
    PictureConverter converter;
    // After a seek: pictures shown before the keyframe decoding started at depend on pictures
    // before it that were never decoded (an open GOP's leading pictures).
    Deinterlacer deinterlacer;
    bool awaitingKeyPacket = false;
    int packetsBeforeKeyframe = 0;
    int drainFailures = 0;
    double leadingBefore = std::numeric_limits<double>::quiet_NaN();
    // Video packets read while only sound was asked for, in decoding order, and whether the
    // end of the data is still to be told to the video decoder behind them.
    std::deque<AVPacket*> heldVideo;
    std::size_t heldVideoBytes = 0;
    bool videoEndHeld = false;
    std::shared_ptr<std::atomic<bool>> abortFlag;
    std::atomic<double> deadline{0};
    OpenLimits limits;

    ~Impl() {
        dropHeldVideo();
        swr_free(&resampler);
        av_channel_layout_uninit(&resamplerLayout);
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        avformat_close_input(&format);
        av_packet_free(&packet);
        av_frame_free(&frame);
    }

    void bound(double seconds) { deadline = steadySeconds() + seconds; }

    void holdVideo(AVPacket* read) {
        AVPacket* held = av_packet_alloc();
        if (held == nullptr) {
            av_packet_unref(read);
            return;
        }
        av_packet_move_ref(held, read);
        heldVideoBytes += static_cast<std::size_t>(std::max(0, held->size));
        heldVideo.push_back(held);
    }

    void dropHeldVideo() {
        for (AVPacket*& held : heldVideo) {
            av_packet_free(&held);
        }
        heldVideo.clear();
        heldVideoBytes = 0;
        videoEndHeld = false;
    }

    static int interrupted(void* opaque) {
        auto* self = static_cast<Impl*>(opaque);
        return (self->abortFlag->load() || steadySeconds() > self->deadline.load()) ? 1 : 0;
    }

    AVCodecContext* openCodec(int index) {
        AVStream* stream = format->streams[index];
        const AVCodec* codec = decoderFor(*stream);
        if (codec == nullptr) {
            return nullptr;
        }
        AVCodecContext* context = avcodec_alloc_context3(codec);
        if (context == nullptr || avcodec_parameters_to_context(context, stream->codecpar) < 0) {
            avcodec_free_context(&context);
            return nullptr;
        }
        context->pkt_timebase = stream->time_base;
        context->thread_count = PictureMemory::decoderThreads(
            stream->codecpar->width, stream->codecpar->height, std::thread::hardware_concurrency());
        context->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
        // Keep the pictures the decoder counts as not yet recovered after a seek to an open
        // GOP's I picture: all but the leading ones (dropped below) are whole.
        context->flags2 |= AV_CODEC_FLAG2_SHOW_ALL;
        PictureBufferPool::serve(context);
        if (avcodec_open2(context, codec, nullptr) < 0) {
            avcodec_free_context(&context);
            return nullptr;
        }
        return context;
    }

    bool configureResampler(const AVFrame* input) {
        if (resampler != nullptr && input->format == resamplerFormat &&
            input->sample_rate == resamplerRate &&
            av_channel_layout_compare(&input->ch_layout, &resamplerLayout) == 0) {
            return true;
        }
        swr_free(&resampler);
        av_channel_layout_uninit(&resamplerLayout);
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        if (swr_alloc_set_opts2(&resampler, &stereo, AV_SAMPLE_FMT_FLT, kMixerSampleRate,
                                const_cast<AVChannelLayout*>(&input->ch_layout),
                                static_cast<AVSampleFormat>(input->format), input->sample_rate, 0,
                                nullptr) < 0 ||
            swr_init(resampler) < 0) {
            swr_free(&resampler);
            return false;
        }
        av_channel_layout_copy(&resamplerLayout, &input->ch_layout);
        resamplerFormat = input->format;
        resamplerRate = input->sample_rate;
        return true;
    }

    void restartDecoders() {
        if (video != nullptr) {
            avcodec_flush_buffers(video);
        }
        if (audio != nullptr) {
            avcodec_flush_buffers(audio);
        }
        swr_free(&resampler);
        demuxEnded = false;
        videoDone = video == nullptr;
        audioDone = audio == nullptr;
        videoHealth = {};
        audioHealth = {};
        readFailures = 0;
        awaitingKeyPacket = video != nullptr;
        packetsBeforeKeyframe = 0;
        drainFailures = 0;
        leadingBefore = std::numeric_limits<double>::quiet_NaN();
        deinterlacer.reset();
        dropHeldVideo();
        pictureLoss.restart();
        cutShort.seeked();
        reachedMediumEnd = false;
    }

    // A time the file states for the played tracks, on the medium's clock, to tell where its
    // data ends against; NaN when it states none. A Matroska track's length is stated in a tag
    // (FFmpeg's muxer writes where the track's last block ends); other containers that carry
    // such a tag copied it from a Matroska recording they were made from, and it says nothing
    // of them.
    double statedEndOfPlayed() const {
        double end = std::numeric_limits<double>::quiet_NaN();
        if (stated.container == "Matroska") {
            for (const int index : {videoStream, audioStream}) {
                if (index < 0) {
                    continue;
                }
                const AVDictionaryEntry* tag = av_dict_get(format->streams[index]->metadata,
                                                           "DURATION", nullptr, AV_DICT_MATCH_CASE);
                int64_t microseconds = 0;
                if (tag != nullptr && av_parse_time(&microseconds, tag->value, 1) == 0 &&
                    microseconds > 0) {
                    end = std::fmax(end, static_cast<double>(microseconds) / AV_TIME_BASE);
                }
            }
        }
        if (std::isnan(end) && std::isfinite(stated.seconds)) {
            end = stated.lengthIsAnEnd ? stated.seconds : startTime + stated.seconds;
        }
        return end;
    }

    // Whether the file ends before its structure says is known from its bytes; where its data
    // ends is seen once the played streams' packets run out. The streams not played are left
    // out at the demuxer.
    void judgeItsEnd() {
        cutShort = CutShort(stated, startTime, statedEndOfPlayed());
        for (unsigned i = 0; i < format->nb_streams; ++i) {
            const auto index = static_cast<int>(i);
            if (index != videoStream && index != audioStream) {
                format->streams[i]->discard = AVDISCARD_ALL;
            }
        }
    }

    // The size of the file as it is now; a file still being written may have grown since it
    // was opened. 0 for a stream.
    uint64_t fileSizeNow() const {
        struct stat status {};
        return !filePath.empty() && ::stat(filePath.c_str(), &status) == 0 && status.st_size > 0
                   ? static_cast<uint64_t>(status.st_size)
                   : 0;
    }

    // A file whose bytes end before its structure says is told so when it cannot be opened.
    std::string unopenedBecause(std::string problem) const {
        if (!filePath.empty()) {
            if (auto cut = CutShort::ofUnopened(stated, fileSizeNow())) {
                return std::move(*cut);
            }
        }
        return problem;
    }

    // Where the data of a packet ends.
    double packetEnd(const AVPacket& read) const {
        const int64_t ts = read.pts != AV_NOPTS_VALUE ? read.pts : read.dts;
        if (ts == AV_NOPTS_VALUE) {
            return std::numeric_limits<double>::quiet_NaN();
        }
        const AVRational base = format->streams[read.stream_index]->time_base;
        return seconds(ts, base) + seconds(std::max<int64_t>(read.duration, 0), base);
    }

    // Encoders and muxers leave the first picture and the first sound a few milliseconds apart (an
    // audio codec's start-up delay, timestamps rounded to the container's units), and containers
    // give lengths that include the sound's last packet. Less than a frame apart, the item starts
    // at its first picture and lasts as long as its pictures, so that an item played after itself
    // repeats every picture, and every sample, exactly once.
    Deinterlacer::FieldOrder fieldOrder() const {
        switch (format->streams[videoStream]->codecpar->field_order) {
            case AV_FIELD_TT:
            case AV_FIELD_BT:
                return Deinterlacer::FieldOrder::topFirst;
            case AV_FIELD_BB:
            case AV_FIELD_TB:
                return Deinterlacer::FieldOrder::bottomFirst;
            default:
                return Deinterlacer::FieldOrder::perPicture;
        }
    }

    void fitToPictures(MediaInfo& info) {
        const AVStream* stream = format->streams[videoStream];
        const double frame = 1.0 / info.frameRate;
        const double end = startTime + info.duration;
        double origin = startTime;
        if (stream->start_time != AV_NOPTS_VALUE) {
            const double videoStart = seconds(stream->start_time, stream->time_base);
            if (videoStart > startTime && videoStart - startTime < frame) {
                origin = videoStart;
            }
        }
        const double pictures = stream->duration != AV_NOPTS_VALUE && stream->duration > 0
                                    ? seconds(stream->duration, stream->time_base)
                                    : std::round((end - origin) * info.frameRate) * frame;
        startTime = origin;
        info.duration = std::abs((end - origin) - pictures) < frame ? pictures : end - origin;
    }
};

MediaDecoder::MediaDecoder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
MediaDecoder::~MediaDecoder() {
    if (impl_->damaged > 0) {
        base::trace("Skipped " + std::to_string(impl_->damaged) +
                    " damaged packets or pictures of a medium");
    }
}

void MediaDecoder::abort() {
    impl_->abortFlag->store(true);
}

std::shared_ptr<std::atomic<bool>> MediaDecoder::abortFlag() const {
    return impl_->abortFlag;
}

MediaDecoder::OpenResult MediaDecoder::open(const ItemSource& source, const OpenLimits& limits,
                                            std::shared_ptr<std::atomic<bool>> abortFlag) {
    routeFfmpegLog();
    auto impl = std::make_unique<Impl>();
    impl->abortFlag = abortFlag ? std::move(abortFlag) : std::make_shared<std::atomic<bool>>(false);
    impl->limits = limits;

    std::string url;
    AVDictionary* options = nullptr;
    if (source.kind == ItemSource::Kind::file) {
        if (source.location.empty()) {
            return OpenError{"No file to open"};
        }
        if (auto problem = regularFileProblem(source.location)) {
            return OpenError{*problem};
        }
        // The explicit protocol keeps a path such as "concat:..." a path.
        url = "file:" + source.location;
        impl->filePath = source.location;
        impl->stated = readFileStatement(source.location);
        av_dict_set(&options, "protocol_whitelist", "file", 0);
    } else {
        if (!hasAllowedScheme(source.location)) {
            return OpenError{"Unsupported stream URL"};
        }
        url = source.location;
        av_dict_set(&options, "protocol_whitelist", kStreamProtocols, 0);
        av_dict_set_int(&options, "rw_timeout", static_cast<int64_t>(limits.readTimeout * 1e6), 0);
    }

    impl->format = avformat_alloc_context();
    impl->format->interrupt_callback.callback = &Impl::interrupted;
    impl->format->interrupt_callback.opaque = impl.get();
    impl->bound(limits.openTimeout);
    int result = avformat_open_input(&impl->format, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (result < 0) {
        impl->format = nullptr;  // freed by FFmpeg on failure
        return OpenError{impl->unopenedBecause("Cannot open the medium: " + errorText(result))};
    }
    impl->bound(limits.openTimeout);
    result = avformat_find_stream_info(impl->format, nullptr);
    if (result < 0) {
        return OpenError{impl->unopenedBecause("Cannot read the medium: " + errorText(result))};
    }

    AVFormatContext* format = impl->format;
    if (isStillPictureFormat(format->iformat)) {
        return OpenError{"The medium is a still picture, not a video"};
    }
    impl->videoStream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    impl->audioStream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    MediaInfo info;
    if (impl->videoStream >= 0) {
        const AVCodecParameters* video = format->streams[impl->videoStream]->codecpar;
        if (video->width <= 0 || video->height <= 0 || video->width > kLargestSide ||
            video->height > kLargestSide) {
            return OpenError{"The video's picture size is not usable"};
        }
        impl->video = impl->openCodec(impl->videoStream);
        if (impl->video == nullptr) {
            impl->videoStream = -1;
        }
    }
    if (impl->audioStream >= 0) {
        impl->audio = impl->openCodec(impl->audioStream);
        if (impl->audio == nullptr) {
            impl->audioStream = -1;
        }
    }
    if (impl->videoStream < 0 && impl->audioStream < 0) {
        return OpenError{impl->unopenedBecause("The medium has no playable track")};
    }

    impl->startTime = format->start_time != AV_NOPTS_VALUE
                          ? static_cast<double>(format->start_time) / AV_TIME_BASE
                          : 0;
    // A live stream has no length: without one FFmpeg reports no duration.
    if (format->duration == AV_NOPTS_VALUE) {
        info.duration = kIndefiniteDuration;
    } else {
        info.duration = static_cast<double>(format->duration) / AV_TIME_BASE;
    }

    if (impl->videoStream >= 0) {
        AVStream* stream = format->streams[impl->videoStream];
        info.hasVideo = true;
        info.width = stream->codecpar->width;
        info.height = stream->codecpar->height;
        const AVRational rate = av_guess_frame_rate(format, stream, nullptr);
        info.frameRate = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0;
        if (info.frameRate > 0) {
            impl->frameDuration = 1.0 / info.frameRate;
        }
        impl->pictureLoss = PictureLoss(info.frameRate);
        size_t size = 0;
        const uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
        if (matrix != nullptr && size >= 9 * sizeof(int32_t)) {
            int32_t values[9];
            std::memcpy(values, matrix, sizeof values);
            info.orientation = orientationFromMatrix(values[0] / 65536.0, values[1] / 65536.0);
        }
        const auto trc = stream->codecpar->color_trc;
        info.extendedDynamicRange = trc == AVCOL_TRC_SMPTE2084 || trc == AVCOL_TRC_ARIB_STD_B67;
    }
    impl->judgeItsEnd();
    if (isDefiniteDuration(info.duration)) {
        impl->mediumEnd = impl->startTime + info.duration;
    }
    if (info.hasVideo && isDefiniteDuration(info.duration) && info.frameRate > 0) {
        impl->fitToPictures(info);
    }
    info.hasAudio = impl->audioStream >= 0;
    impl->restartDecoders();

    std::unique_ptr<MediaDecoder> decoder(new MediaDecoder(std::move(impl)));
    decoder->info_ = info;
    return decoder;
}

bool MediaDecoder::seek(double time) {
    Impl& d = *impl_;
    // A demuxer just opened is at the start already. Seeking there anyway costs some demuxers
    // the first packets of the streams that start before the first keyframe (Matroska drops
    // the sound before its first cue).
    if (time <= 0 && !d.readAny) {
        d.restartDecoders();
        return true;
    }
    d.bound(d.limits.readTimeout);
    const auto target = static_cast<int64_t>((std::max(0.0, time) + d.startTime) * AV_TIME_BASE);
    const int result = av_seek_frame(d.format, -1, target, AVSEEK_FLAG_BACKWARD);
    d.restartDecoders();
    return result >= 0;
}

namespace {

// A palette picture becomes packed BGRA here, on the decode thread, so that the renderer never
// sees a palette. FFmpeg keeps the palette as native-endian 0xAARRGGBB words.
AVFrame* unpalettised(const AVFrame* frame) {
    AVFrame* out = av_frame_alloc();
    if (out == nullptr) {
        return nullptr;
    }
    out->format = AV_PIX_FMT_BGRA;
    out->width = frame->width;
    out->height = frame->height;
    if (av_frame_get_buffer(out, 0) < 0 || av_frame_copy_props(out, frame) < 0) {
        av_frame_free(&out);
        return nullptr;
    }
    uint32_t palette[256];
    std::memcpy(palette, frame->data[1], sizeof palette);
    for (int y = 0; y < frame->height; ++y) {
        const uint8_t* in = frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0];
        uint8_t* row = out->data[0] + static_cast<ptrdiff_t>(y) * out->linesize[0];
        for (int x = 0; x < frame->width; ++x) {
            const uint32_t c = palette[in[x]];
            row[4 * x + 0] = static_cast<uint8_t>(c);
            row[4 * x + 1] = static_cast<uint8_t>(c >> 8);
            row[4 * x + 2] = static_cast<uint8_t>(c >> 16);
            row[4 * x + 3] = static_cast<uint8_t>(c >> 24);
        }
    }
    return out;
}

// Where the stream says its chroma samples sit; a stream that does not say is taken to place
// them as MPEG-2, H.264 and HEVC do by default (on the first luma sample across, centred down),
// which is also where 4:2:2 production formats put them. JPEG decoders say "centred".
std::pair<float, float> chromaSitingOf(AVChromaLocation location) {
    int x = 0, y = 0;  // in 256ths of a luma sample from the first luma sample's centre
    if (location == AVCHROMA_LOC_UNSPECIFIED || avcodec_enum_to_chroma_pos(&x, &y, location) < 0) {
        avcodec_enum_to_chroma_pos(&x, &y, AVCHROMA_LOC_LEFT);
    }
    return {std::clamp(x, 0, 256) / 256.0f, std::clamp(y, 0, 256) / 256.0f};
}

// Wraps a decoded picture, taking over its reference; the planes stay where the decoder put
// them.
DecodedFrame wrapPicture(AVFrame* kept, double pts) {
    DecodedFrame out;
    out.decoderFormat = kept->format;
    out.format = pixelFormatOf(kept->format);
    out.matrix = matrixOf(kept->colorspace, kept->height);
    out.range = kept->color_range == AVCOL_RANGE_JPEG ? ColourRange::full : ColourRange::limited;
    out.transfer = transferOf(kept->color_trc);
    std::tie(out.chromaSitingX, out.chromaSitingY) = chromaSitingOf(kept->chroma_location);
    out.width = kept->width;
    out.height = kept->height;
    out.pts = pts;
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(kept->format));
    const int planes = av_pix_fmt_count_planes(static_cast<AVPixelFormat>(kept->format));
    out.planeCount = std::clamp(planes, 0, 4);
    for (int p = 0; p < out.planeCount; ++p) {
        const bool chroma =
            desc != nullptr && (p == 1 || p == 2) && !(desc->flags & AV_PIX_FMT_FLAG_RGB);
        out.planes[p].data = kept->data[p];
        out.planes[p].stride = kept->linesize[p];
        out.planes[p].width =
            chroma ? AV_CEIL_RSHIFT(kept->width, desc->log2_chroma_w) : kept->width;
        out.planes[p].height =
            chroma ? AV_CEIL_RSHIFT(kept->height, desc->log2_chroma_h) : kept->height;
    }
    out.storage = std::shared_ptr<const void>(kept, [](const void* f) {
        AVFrame* frame = const_cast<AVFrame*>(static_cast<const AVFrame*>(f));
        av_frame_free(&frame);
    });
    return out;
}

}  // namespace

uint64_t MediaDecoder::damagedCount() const {
    return impl_->damaged;
}

const std::optional<std::string>& MediaDecoder::keepsLosingPictures() const {
    return impl_->pictureLoss.verdict();
}

const std::optional<std::string>& MediaDecoder::endsShort() const {
    return impl_->cutShort.verdict();
}

bool MediaDecoder::isLeadingPicture() {
    Impl& d = *impl_;
    if (std::isnan(d.leadingBefore)) {
        return false;
    }
    const int64_t ts = d.frame->best_effort_timestamp;
    if (ts == AV_NOPTS_VALUE) {
        return false;
    }
    const double pts = seconds(ts, d.format->streams[d.videoStream]->time_base) - d.startTime;
    if (pts < d.leadingBefore - 1e-6) {
        return true;
    }
    d.leadingBefore = std::numeric_limits<double>::quiet_NaN();
    return false;
}

bool MediaDecoder::takeDecodedVideo(AVFrame* picture, int64_t ts, AVRational timeBase) {
    Impl& d = *impl_;
    const double pts = ts != AV_NOPTS_VALUE ? seconds(ts, timeBase) - d.startTime
                                            : d.lastVideoPts + d.frameDuration;
    d.lastVideoPts = pts;
    d.pictureLoss.picture(
        pts, (picture->flags & AV_FRAME_FLAG_CORRUPT) != 0 || picture->decode_error_flags != 0);
    AVFrame* kept =
        picture->format == AV_PIX_FMT_PAL8 ? unpalettised(picture) : av_frame_clone(picture);
    av_frame_unref(picture);
    if (kept == nullptr) {
        error_ = "Out of memory";
        return false;
    }
    video_ = wrapPicture(kept, pts);
    // Layouts the renderers cannot read per pixel are converted here, on the decode thread, so
    // that the main thread only ever hands planes on.
    if (!renderablePlanesOf(video_)) {
        if (auto converted = d.converter.converted(video_)) {
            video_ = std::move(*converted);
        }
    }
    ++d.videoFrames;
    d.videoHealth.recovered();
    return true;
}

bool MediaDecoder::takeDecodedAudio() {
    Impl& d = *impl_;
    AVStream* stream = d.format->streams[d.audioStream];
    const int64_t ts = d.frame->best_effort_timestamp;
    d.audioHealth.recovered();
    if (!d.configureResampler(d.frame)) {
        av_frame_unref(d.frame);
        return false;
    }
    const int capacity = swr_get_out_samples(d.resampler, d.frame->nb_samples);
    AudioChunk chunk;
    chunk.time =
        ts != AV_NOPTS_VALUE ? seconds(ts, stream->time_base) - d.startTime : kUnknownAudioTime;
    chunk.samples.resize(static_cast<size_t>(std::max(capacity, 0)) * kMixerChannels);
    auto* out = reinterpret_cast<uint8_t*>(chunk.samples.data());
    const int made =
        swr_convert(d.resampler, &out, capacity,
                    const_cast<const uint8_t**>(d.frame->extended_data), d.frame->nb_samples);
    av_frame_unref(d.frame);
    if (made <= 0) {
        return false;
    }
    chunk.samples.resize(static_cast<size_t>(made) * kMixerChannels);
    audio_ = std::move(chunk);
    return true;
}

MediaDecoder::Event MediaDecoder::next(bool pictures) {
    Impl& d = *impl_;
    // A decoder error means damaged input: the decoder has dropped what it could not use and
    // goes on with the next packet. Only a stream that stays undecodable fails the medium.
    const auto damage = [&](StreamHealth& health, int code, const char* what) {
        ++d.damaged;
        health.failed(code);
        if (&health == &d.videoHealth) {
            d.pictureLoss.refused(health.lastPacketTime - d.startTime, health.lastError);
        }
        if (health.hopeless()) {
            error_ = std::string(what) + " decoding failed: " + health.lastError;
            return true;
        }
        return false;
    };
    // Once the data has ended, a decoder that answers for a damaged picture or block still holds
    // the ones after it: they are asked for again, as long as the decoder keeps giving answers.
    const auto drainFailed = [&](bool& done) {
        if (!d.demuxEnded) {
            return false;
        }
        ++d.damaged;
        if (++d.drainFailures >= kMaxFailuresInARow) {
            done = true;
        }
        return true;
    };
    // Sends a packet (none: the end of the data) to its decoder; true when the stream has
    // become undecodable.
    const auto send = [&](AVCodecContext* target, StreamHealth& health, AVPacket* packet) {
        const bool isVideo = target == d.video;
        if (packet != nullptr) {
            const AVStream* stream = d.format->streams[packet->stream_index];
            const int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            if (ts != AV_NOPTS_VALUE) {
                health.lastPacketTime = seconds(ts, stream->time_base);
            }
        }
        const int sent = avcodec_send_packet(target, packet);
        if (packet != nullptr) {
            av_packet_unref(packet);
        }
        if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_EOF &&
            damage(health, sent, isVideo ? "Video" : "Audio")) {
            return true;
        }
        if (health.hopeless()) {
            error_ =
                std::string(isVideo ? "Video" : "Audio") + " decoding failed: " + health.lastError;
            return true;
        }
        return false;
    };
    for (;;) {
        // Pictures are decoded when asked for, and regardless once the sound or the data has
        // ended or the held packets reach their bound (sound stored far from its pictures).
        const bool decodeVideo =
            pictures || d.audioDone || d.demuxEnded || d.heldVideoBytes > kMostHeldVideoBytes;
        if (!d.videoDone && decodeVideo) {
            if (AVFrame* field = d.deinterlacer.pull()) {
                const bool taken = takeDecodedVideo(field, field->pts, d.deinterlacer.timeBase());
                av_frame_free(&field);
                return taken ? Event::video : Event::error;
            }
            const int r = avcodec_receive_frame(d.video, d.frame);
            if (r == 0) {
                if (isLeadingPicture()) {
                    av_frame_unref(d.frame);
                    continue;
                }
                const AVRational timeBase = d.format->streams[d.videoStream]->time_base;
                // Interlaced pictures become one picture per field, here on the decode thread.
                if (d.frame->interlaced_frame || d.deinterlacer.active()) {
                    d.frame->pts = d.frame->best_effort_timestamp;
                    if (!d.deinterlacer.push(d.frame, timeBase, d.fieldOrder())) {
                        error_ = "Deinterlacing failed";
                        return Event::error;
                    }
                    continue;
                }
                return takeDecodedVideo(d.frame, d.frame->best_effort_timestamp, timeBase)
                           ? Event::video
                           : Event::error;
            }
            if (r == AVERROR_EOF && d.deinterlacer.active() && !d.deinterlacer.finished()) {
                d.deinterlacer.finish();
                continue;
            }
            if (r == AVERROR(EAGAIN) && !d.heldVideo.empty()) {
                AVPacket* held = d.heldVideo.front();
                d.heldVideo.pop_front();
                d.heldVideoBytes -= static_cast<std::size_t>(std::max(0, held->size));
                const bool hopeless = send(d.video, d.videoHealth, held);
                av_packet_free(&held);
                if (hopeless) {
                    return Event::error;
                }
                continue;
            }
            if (r == AVERROR(EAGAIN) && d.videoEndHeld) {
                d.videoEndHeld = false;
                avcodec_send_packet(d.video, nullptr);
                continue;
            }
            if (r == AVERROR_EOF) {
                d.videoDone = true;
            } else if (r != AVERROR(EAGAIN) && drainFailed(d.videoDone)) {
                continue;
            } else if (r != AVERROR(EAGAIN) && damage(d.videoHealth, r, "Video")) {
                return Event::error;
            }
        }
        if (!d.audioDone) {
            const int r = avcodec_receive_frame(d.audio, d.frame);
            if (r == 0) {
                if (takeDecodedAudio()) {
                    return Event::audio;
                }
                continue;
            }
            if (r == AVERROR_EOF) {
                d.audioDone = true;
            } else if (r != AVERROR(EAGAIN) && drainFailed(d.audioDone)) {
                continue;
            } else if (r != AVERROR(EAGAIN) && damage(d.audioHealth, r, "Audio")) {
                return Event::error;
            }
        }
        if ((d.videoDone && d.audioDone) || d.demuxEnded) {
            // Flushed decoders that still answer "again" have nothing left. A video that ends
            // without a single picture has nothing to show: its header promised what the data
            // does not hold.
            if (d.video != nullptr && d.videoFrames == 0) {
                error_ = "The medium holds no picture that can be decoded";
                return Event::error;
            }
            return Event::end;
        }
        d.bound(d.limits.readTimeout);
        d.readAny = true;
        const int r = av_read_frame(d.format, d.packet);
        const bool aborted = d.abortFlag->load();
        // A file cut short ends where its data ends.
        if (r == AVERROR_EOF ||
            (r < 0 && d.format->pb != nullptr && avio_feof(d.format->pb) && !aborted)) {
            d.demuxEnded = true;
            if (!d.filePath.empty()) {
                d.cutShort.ended(d.fileSizeNow());
            }
            if (d.video != nullptr && !d.videoDone) {
                if (d.heldVideo.empty()) {
                    avcodec_send_packet(d.video, nullptr);
                } else {
                    d.videoEndHeld = true;
                }
            }
            if (d.audio != nullptr && !d.audioDone) {
                avcodec_send_packet(d.audio, nullptr);
            }
            continue;
        }
        if (r < 0) {
            // Cancellation, time-outs and failing reads end the medium; data the demuxer
            // cannot parse is skipped like a damaged packet.
            const bool broken = aborted || r == AVERROR_EXIT || r == AVERROR(ETIMEDOUT) ||
                                r == AVERROR(EIO) ||
                                (d.format->pb != nullptr && d.format->pb->error < 0);
            ++d.damaged;
            if (broken || ++d.readFailures >= kMaxFailuresInARow) {
                error_ = aborted ? "Cancelled" : "Reading the medium failed: " + errorText(r);
                return Event::error;
            }
            continue;
        }
        d.readFailures = 0;
        AVCodecContext* target = nullptr;
        StreamHealth* health = nullptr;
        if (d.packet->stream_index == d.videoStream) {
            target = d.video;
            health = &d.videoHealth;
        } else if (d.packet->stream_index == d.audioStream) {
            target = d.audio;
            health = &d.audioHealth;
        }
        if (target != nullptr) {
            const double end = d.packetEnd(*d.packet);
            d.cutShort.packet(end);
            if (!d.reachedMediumEnd && end >= d.mediumEnd - kReachingTheEnd &&
                !d.filePath.empty()) {
                d.reachedMediumEnd = true;
                d.cutShort.reachedItsEnd(d.fileSizeNow());
            }
            if (target == d.video && d.awaitingKeyPacket) {
                const AVStream* stream = d.format->streams[d.packet->stream_index];
                const bool key = (d.packet->flags & AV_PKT_FLAG_KEY) != 0;
                // Decoding from a picture that refers to pictures never decoded would show
                // them half made (the decoder is told to show all it has, for open GOPs).
                if (!key && ++d.packetsBeforeKeyframe <= kMaxPacketsBeforeKeyframe) {
                    av_packet_unref(d.packet);
                    continue;
                }
                d.awaitingKeyPacket = false;
                if (key && d.packet->pts != AV_NOPTS_VALUE) {
                    d.leadingBefore = seconds(d.packet->pts, stream->time_base) - d.startTime;
                }
            }
            if (target == d.video && (!decodeVideo || !d.heldVideo.empty())) {
                d.holdVideo(d.packet);
                continue;
            }
            if (send(target, *health, d.packet)) {
                return Event::error;
            }
        } else {
            av_packet_unref(d.packet);
        }
    }
}

}  // namespace tolvane::media
