/*
 * Resolves, by name through dlsym, each function the bridge calls in an opened runtime library,
 * filling an NdiSymbols record. The first name that cannot be found is remembered and returned as
 * a MissingSymbol. After that, lookUp skips the remaining lookups, so the report names the
 * earliest missing function in the order of the calls.
 */
#include "media/bridges/ndi/NdiSymbols.h"

#include <dlfcn.h>

namespace tolvane::media::ndi {
namespace {

template <class Fn>
bool lookUp(void* handle, const char* name, Fn& into, std::string& missing) {
    // Once a name is missing, later lookups are skipped so the first missing name is kept.
    if (!missing.empty())
        return false;
    void* address = ::dlsym(handle, name);
    if (!address) {
        missing = name;
        return false;
    }
    // The address dlsym returns is converted to the field's function-pointer type.
    into = reinterpret_cast<Fn>(address);
    return true;
}

}  // namespace

std::variant<NdiSymbols, MissingSymbol> resolveNdiSymbols(void* handle) {
    NdiSymbols s;
    std::string missing;
    lookUp(handle, "NDIlib_recv_create_v3", s.recvCreateV3, missing);
    lookUp(handle, "NDIlib_recv_destroy", s.recvDestroy, missing);
    lookUp(handle, "NDIlib_framesync_create", s.framesyncCreate, missing);
    lookUp(handle, "NDIlib_framesync_destroy", s.framesyncDestroy, missing);
    lookUp(handle, "NDIlib_framesync_capture_video", s.framesyncCaptureVideo, missing);
    lookUp(handle, "NDIlib_framesync_free_video", s.framesyncFreeVideo, missing);
    lookUp(handle, "NDIlib_framesync_capture_audio", s.framesyncCaptureAudio, missing);
    lookUp(handle, "NDIlib_framesync_free_audio", s.framesyncFreeAudio, missing);
    lookUp(handle, "NDIlib_util_audio_to_interleaved_16s_v2", s.audioToInterleaved16s, missing);
    lookUp(handle, "NDIlib_find_create_v2", s.findCreateV2, missing);
    lookUp(handle, "NDIlib_find_get_current_sources", s.findGetCurrentSources, missing);
    lookUp(handle, "NDIlib_find_destroy", s.findDestroy, missing);
    lookUp(handle, "NDIlib_version", s.version, missing);
    // A partly filled record is discarded; callers get either every function or the name of the
    // first one missing.
    if (!missing.empty())
        return MissingSymbol{std::move(missing)};
    return s;
}

}  // namespace tolvane::media::ndi
