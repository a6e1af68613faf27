#pragma once

#include <functional>
#include <string>

#include "output/render/SceneDrawJob.h"

namespace tolvane::output {

// Puts the pictures a scene view is handed on screen, off the main thread. Destroying it
// stops its work and waits for the picture in progress.
class SceneBackend {
  public:
    // Called once, on the backend's own thread, when it can draw no more.
    using FailureHandler = std::function<void(const std::string& reason)>;

    virtual ~SceneBackend() = default;
    // Never waits for drawing: the newest picture replaces one not yet started.
    virtual void submit(SceneDrawJob job) = 0;
};

}  // namespace tolvane::output
