#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "base/coding/Coder.h"

namespace tolvane::state {

// A screen mode as the controller names it. Coded as a list of numbers in field order: four
// (pixel size, rate, flags) when the point size equals the pixel size, six otherwise.
struct DisplayMode {
    static constexpr std::uint32_t interlacedFlag = 0x40;

    std::int64_t pixelWidth = 0;
    std::int64_t pixelHeight = 0;
    double refreshRate = 0;
    std::uint32_t ioFlags = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;

    bool isInterlaced() const { return (ioFlags & interlacedFlag) != 0; }

    // Two modes are the same mode when sizes, rate and interlacing agree; the other flag bits
    // describe the driver's view of the mode and do not make it another one.
    bool operator==(const DisplayMode& other) const;

    // The order of a mode list: larger pixel sizes first, then smaller point sizes, then
    // higher rates, then smaller flags (all bits).
    bool operator<(const DisplayMode& other) const;
};

base::coding::Value encodeValue(const DisplayMode& mode);
bool decodeValue(const base::coding::Value& value, DisplayMode& mode, base::coding::Decoder& d);

}  // namespace tolvane::state

// Hashes what equality compares.
template <>
struct std::hash<tolvane::state::DisplayMode> {
    std::size_t operator()(const tolvane::state::DisplayMode& mode) const noexcept;
};
