#pragma once

#include <string>
#include <variant>

#include "media/bridges/ndi/NdiCInterface.h"

namespace tolvane::media::ndi {

// The runtime's functions the player relies on, looked up by their exported names.
struct NdiSymbols {
    c::RecvCreateV3Fn recvCreateV3 = nullptr;
    c::RecvDestroyFn recvDestroy = nullptr;
    c::FramesyncCreateFn framesyncCreate = nullptr;
    c::FramesyncDestroyFn framesyncDestroy = nullptr;
    c::FramesyncCaptureVideoFn framesyncCaptureVideo = nullptr;
    c::FramesyncFreeVideoFn framesyncFreeVideo = nullptr;
    c::FramesyncCaptureAudioFn framesyncCaptureAudio = nullptr;
    c::FramesyncFreeAudioFn framesyncFreeAudio = nullptr;
    c::AudioToInterleaved16sFn audioToInterleaved16s = nullptr;
    c::FindCreateV2Fn findCreateV2 = nullptr;
    c::FindGetCurrentSourcesFn findGetCurrentSources = nullptr;
    c::FindDestroyFn findDestroy = nullptr;
    c::VersionFn version = nullptr;
};

// Every function of the table from the library opened as `handle` (a dlopen handle), or the
// name of the first one it does not export.
struct MissingSymbol {
    std::string name;
};
std::variant<NdiSymbols, MissingSymbol> resolveNdiSymbols(void* handle);

}  // namespace tolvane::media::ndi
