#pragma once

#include <cstdint>

// What the stand-in NDI runtime counts, read by the tests through the extra function
// `tolvane_standin_counters` it exports (found with dlsym in the process that loaded it).
struct TolvaneStandInCounters {
    std::int64_t receiversMade;
    std::int64_t liveReceivers;
    std::int64_t liveFrameSyncs;
    std::int64_t liveFinders;
    std::int64_t videoCaptures;
    std::int64_t videoFrees;
    std::int64_t audioCaptures;
    std::int64_t audioFrees;
    // Frame synchronisers or receivers destroyed while frames captured from them were out.
    std::int64_t destroyedWhileFramesOut;
    // Frames given back that were never handed out (or given back twice).
    std::int64_t unknownFrees;
    // The settings of the last receiver made.
    std::int64_t lastBandwidth;
    std::int64_t lastColorFormat;
    std::int64_t lastAllowVideoFields;
};

using TolvaneStandInCountersFn = void (*)(TolvaneStandInCounters*);

// The stand-in's test pattern: the frame counter as 16 bits, most significant first, in blocks
// across the top band (white for 1, black for 0), a white bar that moves one column per frame
// below, and a background colour per source.
inline constexpr int kStandInCounterBits = 16;
inline constexpr double kStandInCounterBandHeight = 0.2;  // of the picture's height
inline constexpr const char* kStandInSourceA = "TOLVANE STAND-IN (Pattern A)";
inline constexpr const char* kStandInSourceB = "TOLVANE STAND-IN (Pattern B)";
// Source A is blue, source B green; the tone is 1 kHz at half of full scale on both channels.
inline constexpr double kStandInToneHz = 1000.0;
inline constexpr float kStandInToneLevel = 0.5f;
