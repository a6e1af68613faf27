/*
 * Names the choices a layer's record can hold and tells the coder how each is written. The kind is
 * written as a fixed name and every other choice as a fixed integer. Each RawEnumTraits
 * specialisation pairs every case with its raw value and names a default case.
 */
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

#include "model/SettingEnums.h"

namespace tolvane::model {

// These cases have no integer values because the kind is coded only by the names in its traits.
// Reordering them therefore changes nothing in coded records, but renaming a string below does.
enum class LayerKind { videoFile, videoStream, videoNDI, videoCapture, imageFile, blank, info };

enum class LayerPlaybackDirection : std::int64_t { backward = -1, paused = 0, forward = 1 };

// What a playing medium does while its layer is not shown.
enum class LayerHiding : std::int64_t { rewind = 0, pause = 1, keepRunning = 2 };

// The integers are the coded values, so a new ending must take an unused number rather than shift
// these.
enum class LayerEnding : std::int64_t {
    loop = 0,
    showLastFrame = 1,
    showBlank = 2,
    goNextSlide = 3
};

enum class LayerTransparency : std::int64_t { normal = 0, chromaKeyGreen = 1, chromaKeyBlue = 2 };

enum class LayerLayout : std::int64_t { fillSpace = 0, rectBox = 1, skewBox = 2 };

// The modes are numbered 0 to 22 without gaps, and the coding table below is built from that run.
// A new mode therefore goes at the end, and kLayerBlendingCount grows with it.
enum class LayerBlending : std::int64_t {
    normal = 0,
    darken = 1,
    multiply = 2,
    colorBurn = 3,
    linearBurn = 4,
    darkerColor = 5,
    lighten = 6,
    screen = 7,
    colorDodge = 8,
    lighterColor = 9,
    overlay = 10,
    softLight = 11,
    hardLight = 12,
    pinLight = 13,
    hardMix = 14,
    difference = 15,
    exclusion = 16,
    subtract = 17,
    divide = 18,
    hue = 19,
    saturation = 20,
    color = 21,
    luminosity = 22,
};

// This must be one past the last enumerator, because a smaller value leaves the top modes out of
// the coding table.
inline constexpr int kLayerBlendingCount = 23;

}  // namespace tolvane::model

namespace tolvane::base::coding {

template <>
struct RawEnumTraits<model::LayerKind> {
    using E = model::LayerKind;
    using Raw = std::string_view;
    // Each pair maps a case to the string written for it. The default is blank, which is also the
    // kind Layer reports for a record without one.
    static constexpr std::array cases{std::pair{E::videoFile, Raw{"videoFile"}},
                                      std::pair{E::videoStream, Raw{"videoStream"}},
                                      std::pair{E::videoNDI, Raw{"videoNDI"}},
                                      std::pair{E::videoCapture, Raw{"videoCapture"}},
                                      std::pair{E::imageFile, Raw{"imageFile"}},
                                      std::pair{E::blank, Raw{"blank"}},
                                      std::pair{E::info, Raw{"info"}}};
    static constexpr E defaultValue = E::blank;
};

template <>
struct RawEnumTraits<model::LayerPlaybackDirection> {
    using E = model::LayerPlaybackDirection;
    using Raw = std::int64_t;
    static constexpr std::array cases{std::pair{E::backward, Raw{-1}}, std::pair{E::paused, Raw{0}},
                                      std::pair{E::forward, Raw{1}}};
    // The default is forward, not the paused case that raw 0 names.
    static constexpr E defaultValue = E::forward;
};

template <>
struct RawEnumTraits<model::LayerHiding> {
    using E = model::LayerHiding;
    using Raw = std::int64_t;
    static constexpr std::array cases{std::pair{E::rewind, Raw{0}}, std::pair{E::pause, Raw{1}},
                                      std::pair{E::keepRunning, Raw{2}}};
    static constexpr E defaultValue = E::rewind;
};

template <>
struct RawEnumTraits<model::LayerEnding> {
    using E = model::LayerEnding;
    using Raw = std::int64_t;
    static constexpr std::array cases{
        std::pair{E::loop, Raw{0}}, std::pair{E::showLastFrame, Raw{1}},
        std::pair{E::showBlank, Raw{2}}, std::pair{E::goNextSlide, Raw{3}}};
    static constexpr E defaultValue = E::loop;
};

template <>
struct RawEnumTraits<model::LayerTransparency> {
    using E = model::LayerTransparency;
    using Raw = std::int64_t;
    static constexpr std::array cases{std::pair{E::normal, Raw{0}},
                                      std::pair{E::chromaKeyGreen, Raw{1}},
                                      std::pair{E::chromaKeyBlue, Raw{2}}};
    static constexpr E defaultValue = E::normal;
};

template <>
struct RawEnumTraits<model::LayerLayout> {
    using E = model::LayerLayout;
    using Raw = std::int64_t;
    static constexpr std::array cases{std::pair{E::fillSpace, Raw{0}},
                                      std::pair{E::rectBox, Raw{1}}, std::pair{E::skewBox, Raw{2}}};
    static constexpr E defaultValue = E::fillSpace;
};

namespace detail {
// The table is built at compile time: position i holds the case whose value is i, so i = 7 gives
// {screen, 7}.
constexpr std::array<std::pair<model::LayerBlending, std::int64_t>, model::kLayerBlendingCount>
makeBlendingCases() {
    std::array<std::pair<model::LayerBlending, std::int64_t>, model::kLayerBlendingCount> cases{};
    for (int i = 0; i < model::kLayerBlendingCount; ++i) {
        cases[i] = {static_cast<model::LayerBlending>(i), i};
    }
    return cases;
}
}  // namespace detail

template <>
struct RawEnumTraits<model::LayerBlending> {
    using E = model::LayerBlending;
    using Raw = std::int64_t;
    static constexpr auto cases = detail::makeBlendingCases();
    static constexpr E defaultValue = E::normal;
};

}  // namespace tolvane::base::coding
