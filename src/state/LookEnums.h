#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

#include "base/coding/RawEnum.h"

namespace tolvane::state {

// How the content rectangle sits on the canvas.
enum class CanvasLayout : std::int64_t { fillScreen = 0, marginBox = 1, skewBox = 2 };

// Whether one canvas is sliced across several screens.
enum class ScreenSlicing : std::int64_t { no = 0, grid = 1 };

// The refresh-rate choice a screen state may carry. `default` and `auto` are C++ keywords, so
// those two cases carry a trailing underscore; their raw values are unchanged.
enum class RefreshRate {
    default_,
    fps23_98,
    fps24,
    fps25,
    fps29_97,
    fps30,
    fps50,
    fps59_94,
    fps60,
    auto_,
};

// The choice a playback view starts with; it keeps what it is given and derives no rate.
inline constexpr RefreshRate kDefaultRefreshRate = RefreshRate::default_;

}  // namespace tolvane::state

namespace tolvane::base::coding {

// An integer outside the cases reads as the default (fillScreen).
template <>
struct RawEnumTraits<state::CanvasLayout> {
    using E = state::CanvasLayout;
    using Raw = std::int64_t;
    static constexpr std::array cases{std::pair{E::fillScreen, Raw{0}},
                                      std::pair{E::marginBox, Raw{1}},
                                      std::pair{E::skewBox, Raw{2}}};
    static constexpr E defaultValue = E::fillScreen;
};

template <>
struct RawEnumTraits<state::ScreenSlicing> {
    using E = state::ScreenSlicing;
    using Raw = std::int64_t;
    static constexpr std::array cases{std::pair{E::no, Raw{0}}, std::pair{E::grid, Raw{1}}};
    static constexpr E defaultValue = E::no;
};

// No tolerant default: a text that names no choice fails the record that holds it.
template <>
struct RawEnumTraits<state::RefreshRate> {
    using E = state::RefreshRate;
    using Raw = std::string_view;
    static constexpr std::array cases{
        std::pair{E::default_, Raw{"default"}}, std::pair{E::fps23_98, Raw{"23.98"}},
        std::pair{E::fps24, Raw{"24"}},         std::pair{E::fps25, Raw{"25"}},
        std::pair{E::fps29_97, Raw{"29.97"}},   std::pair{E::fps30, Raw{"30"}},
        std::pair{E::fps50, Raw{"50"}},         std::pair{E::fps59_94, Raw{"59.94"}},
        std::pair{E::fps60, Raw{"60"}},         std::pair{E::auto_, Raw{"auto"}}};
};

}  // namespace tolvane::base::coding
