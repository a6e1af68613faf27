#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace tolvane::media::audio {

// A PulseAudio server of the test's own: one null sink called "test" whose monitor source
// "test.monitor" records what is played. It listens on a socket in a private temporary folder
// that is also its home, so it never meets the user's server or another test's. Stopped by PID.
class PrivateSoundServer {
  public:
    // The sink's sample format. It matches what the backend plays, so the server passes
    // samples through untouched and the monitor gives back exactly what was rendered.
    static constexpr int kSampleRate = 48000;
    static constexpr int kChannels = 2;

    PrivateSoundServer() = default;
    ~PrivateSoundServer();
    PrivateSoundServer(const PrivateSoundServer&) = delete;
    PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

    // Starts the server and waits until it accepts connections. On failure returns a text
    // saying why (with the server's own log), and an empty string on success.
    std::string start();
    void stop();

    // What clients pass as server, or set as PULSE_SERVER: "unix:<folder>/pa.sock".
    std::string address() const { return "unix:" + socketPath().string(); }

  private:
    std::filesystem::path socketPath() const { return folder_ / "pa.sock"; }
    std::string log() const;
    bool accepts() const;

    std::filesystem::path folder_;
    pid_t pid_ = -1;
};

}  // namespace tolvane::media::audio
