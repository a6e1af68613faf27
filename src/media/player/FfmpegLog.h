#pragma once

namespace tolvane::media {

// Sends FFmpeg's own messages to the project log instead of standard error: fatal ones as
// error lines (topic playback), errors and warnings as trace lines "FFmpeg: ...", and the
// chatter below them nowhere. Safe to call from any thread, any number of times.
void routeFfmpegLog();

}  // namespace tolvane::media
