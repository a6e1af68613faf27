#pragma once

#include <cstdint>

// The few records, constants and function shapes of the NDI runtime's published C interface
// that the player calls, declared here from the interface's documentation (the runtime is a
// closed vendor library loaded at start; no header of it is used). Field order and types follow
// the documented C records, so the layouts match the library's on every Linux ABI; enumerations
// are C enums, which are 32-bit integers there.
namespace tolvane::media::ndi::c {

// NDIlib_source_t
struct Source {
    const char* name = nullptr;
    const char* urlAddress = nullptr;
};

// NDIlib_find_create_t
struct FindCreate {
    bool showLocalSources = true;
    const char* groups = nullptr;
    const char* extraIps = nullptr;
};

// NDIlib_recv_color_format_e: BGRX frames without alpha, BGRA with.
inline constexpr std::int32_t kColorFormatBGRXBGRA = 0;
// NDIlib_recv_bandwidth_e
inline constexpr std::int32_t kBandwidthLowest = 0;
inline constexpr std::int32_t kBandwidthHighest = 100;
// NDIlib_frame_format_type_e
inline constexpr std::int32_t kFrameFormatProgressive = 1;

// NDIlib_recv_create_v3_t
struct RecvCreateV3 {
    Source sourceToConnectTo;
    std::int32_t colorFormat = kColorFormatBGRXBGRA;
    std::int32_t bandwidth = kBandwidthHighest;
    bool allowVideoFields = false;
    const char* receiverName = nullptr;
};

// NDIlib_video_frame_v2_t
struct VideoFrameV2 {
    int xres = 0;
    int yres = 0;
    std::uint32_t fourCC = 0;
    int frameRateN = 0;
    int frameRateD = 0;
    float pictureAspectRatio = 0;
    std::int32_t frameFormatType = 0;
    std::int64_t timecode = 0;  // units of 100 ns
    std::uint8_t* data = nullptr;
    int lineStrideInBytes = 0;
    const char* metadata = nullptr;
    std::int64_t timestamp = 0;
};

// NDIlib_audio_frame_v2_t: planar 32-bit float.
struct AudioFrameV2 {
    int sampleRate = 0;
    int channels = 0;
    int samples = 0;
    std::int64_t timecode = 0;
    float* data = nullptr;
    int channelStrideInBytes = 0;
    const char* metadata = nullptr;
    std::int64_t timestamp = 0;
};

// NDIlib_audio_frame_interleaved_16s_t
struct AudioFrameInterleaved16s {
    int sampleRate = 0;
    int channels = 0;
    int samples = 0;
    std::int64_t timecode = 0;
    int referenceLevel = 0;
    std::int16_t* data = nullptr;
};

// Opaque handles of the runtime's objects.
using RecvInstance = void*;
using FramesyncInstance = void*;
using FindInstance = void*;

extern "C" {
using RecvCreateV3Fn = RecvInstance (*)(const RecvCreateV3*);
using RecvDestroyFn = void (*)(RecvInstance);
using FramesyncCreateFn = FramesyncInstance (*)(RecvInstance);
using FramesyncDestroyFn = void (*)(FramesyncInstance);
using FramesyncCaptureVideoFn = void (*)(FramesyncInstance, VideoFrameV2*, std::int32_t fieldType);
using FramesyncFreeVideoFn = void (*)(FramesyncInstance, VideoFrameV2*);
using FramesyncCaptureAudioFn = void (*)(FramesyncInstance, AudioFrameV2*, int sampleRate,
                                         int channels, int samples);
using FramesyncFreeAudioFn = void (*)(FramesyncInstance, AudioFrameV2*);
using AudioToInterleaved16sFn = void (*)(const AudioFrameV2*, AudioFrameInterleaved16s*);
using FindCreateV2Fn = FindInstance (*)(const FindCreate*);
using FindDestroyFn = void (*)(FindInstance);
using FindGetCurrentSourcesFn = const Source* (*)(FindInstance, std::uint32_t* count);
using VersionFn = const char* (*)();
}

}  // namespace tolvane::media::ndi::c
