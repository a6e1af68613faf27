/*
 * The base frame source. Subclasses override aquireNextFrame; acquireFrame calls it, keeps the
 * last produced frame as currentFrame and records when it last updated.
 */
#include "playback/FrameSource.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <typeinfo>

namespace tolvane::playback {

FrameSource::FrameSource(const base::Clock& clock) : clock_(clock) {}

void FrameSource::seek(double) {
    lastUpdateDate.reset();
}

void FrameSource::vsync(double) {}

// This runs only when a subclass did not override the method; the message names that subclass.
std::optional<Frame> FrameSource::aquireNextFrame(double) {
    std::fprintf(stderr, "Fatal error: Unimplemented %s.aquireNextFrame: override in subclass\n",
                 typeName().c_str());
    std::abort();
}

void FrameSource::noteAcquisition(bool producedFrame) {
    // A seek, an acquisition with no frame, or a zero rate() each leave lastUpdateDate empty.
    if (rate() != 0 && producedFrame) {
        lastUpdateDate = clock_.now();
    } else {
        lastUpdateDate.reset();
    }
}

bool FrameSource::acquireFrame(double hostTime) {
    std::optional<Frame> frame = aquireNextFrame(hostTime);
    const bool produced = frame.has_value();
    if (produced) {
        // When nothing is produced, currentFrame keeps its last value, matching "no frame means
        // nothing changed".
        currentFrame = std::move(frame);
    }
    noteAcquisition(produced);
    return produced;
}

std::string FrameSource::typeName() const {
    const char* mangled = typeid(*this).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : mangled;
    std::free(demangled);
    // Only the part after the last "::" is kept, so a demangled a::b::C becomes C.
    const auto cut = name.rfind("::");
    return cut == std::string::npos ? name : name.substr(cut + 2);
}

}  // namespace tolvane::playback
