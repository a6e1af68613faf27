#pragma once

#include "media/player/MediaTypes.h"

namespace tolvane::media {

// What opening a medium tells about it.
struct MediaInfo {
    double duration = kUnknownDuration;  // seconds, or kIndefiniteDuration for live streams
    bool hasVideo = false;
    bool hasAudio = false;
    int width = 0;
    int height = 0;
    double frameRate = 0;
    // Image orientation (1 up, 3 down, 6 right, 8 left) from the video track's display matrix.
    int orientation = 1;
    // PQ or HLG transfer: the pictures carry values above reference white.
    bool extendedDynamicRange = false;
};

// Orientation from the rotation part (a, b) of a display matrix: the angle atan2(b, a) rounded
// to whole degrees; 90 is 6, -90 is 8, 180 is 3, everything else 1.
int orientationFromMatrix(double a, double b);

}  // namespace tolvane::media
