#pragma once

#include <epoxy/gl.h>
#include <time.h>

#include <functional>
#include <string>
#include <vector>

namespace tolvane::bench {

// Process CPU time: the rasteriser's threads count too, and a loaded machine disturbs it less
// than wall time.
inline double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// One way of drawing a frame, with the process CPU time its frames took.
struct Contender {
    std::string name;
    std::function<void()> frame;
    double cpu = 0;
    int frames = 0;
    double perFrameMs() const { return 1000 * cpu / frames; }
};

// Draws `warmUp` frames of each contender first (compiling programs, baking cubes, filling
// pools), then runs them in turn, `framesPerTurn` frames at a time, over `rounds` rounds, so a
// change of the machine's load falls on all of them alike.
inline void runRounds(std::vector<Contender>& contenders, int rounds, int framesPerTurn,
                      int warmUp = 1) {
    for (auto& c : contenders) {
        for (int i = 0; i < warmUp; ++i) {
            c.frame();
        }
        glFinish();
    }
    for (int round = 0; round < rounds; ++round) {
        for (auto& c : contenders) {
            const double t0 = processCpuSeconds();
            for (int i = 0; i < framesPerTurn; ++i) {
                c.frame();
                glFinish();
            }
            c.cpu += processCpuSeconds() - t0;
            c.frames += framesPerTurn;
        }
    }
}

}  // namespace tolvane::bench
