/*
 * Counts playback streams as the newline-ended lines pactl prints for `address`; a failed popen or
 * nonzero exit status gives -1.
 */
#include "media/audio/SoundServerStreams.h"

#include <cstdio>

namespace tolvane::media::audio {

int playbackStreamCount(const std::string& address) {
    const std::string command = "pactl -s '" + address + "' list short sink-inputs 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return -1;
    }
    int lines = 0;
    for (int c = std::fgetc(pipe); c != EOF; c = std::fgetc(pipe)) {
        lines += c == '\n';
    }
    return ::pclose(pipe) == 0 ? lines : -1;
}

}  // namespace tolvane::media::audio
