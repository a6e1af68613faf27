#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "PlayerProcess.h"

namespace tolvane::e2e {

// mpv playing one clip in a window of its own through its OpenGL output, as the yardstick the
// player's figures are set against, asked for its own counts over its IPC socket while it
// plays.
class MpvWindow {
  public:
    MpvWindow() = default;
    ~MpvWindow();
    MpvWindow(const MpvWindow&) = delete;
    MpvWindow& operator=(const MpvWindow&) = delete;

    // Starts mpv on `clip` with `placement` (e.g. {"--fs"} or a geometry) and waits until it
    // answers on its socket and its picture moves; why it could not, or an empty string.
    std::string start(const std::filesystem::path& clip, const std::vector<std::string>& placement,
                      const std::vector<std::string>& environment,
                      const std::filesystem::path& folder);

    pid_t pid() const { return process_.pid(); }
    // A numeric property (e.g. "frame-drop-count"); none when mpv has no value for it or does
    // not answer.
    std::optional<double> property(const std::string& name) const;
    // Asks mpv to quit and waits for it; kills it when it does not.
    void stop();
    std::string log() const { return process_.log(); }

  private:
    PlayerProcess process_;
    std::filesystem::path socket_;
};

}  // namespace tolvane::e2e
