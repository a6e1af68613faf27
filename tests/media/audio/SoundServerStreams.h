#pragma once

#include <string>

namespace tolvane::media::audio {

// How many playback streams the sound server at `address` has open (its sink inputs), as its
// own command-line client lists them; -1 when the client cannot ask it.
int playbackStreamCount(const std::string& address);

}  // namespace tolvane::media::audio
