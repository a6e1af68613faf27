#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

namespace tolvane::base::coding {

// Enumerations with fixed raw values code as their bare raw value. An enumeration opts in by
// specialising RawEnumTraits:
//
//   template <> struct RawEnumTraits<FillMode> {
//       using Raw = std::int64_t;                 // or std::string_view for text raw values
//       static constexpr std::array cases{std::pair{FillMode::aspectFit, Raw{0}}, ...};
//       static constexpr FillMode defaultValue = FillMode::aspectFit;   // optional
//   };
//
// With `defaultValue` the enumeration decodes tolerantly (a raw value that names no case gives
// the default: DefaultRawDecodable); without it such a raw value fails the decoding.
template <class E>
struct RawEnumTraits;

template <class E>
concept RawEnum = requires {
    typename RawEnumTraits<E>::Raw;
    RawEnumTraits<E>::cases;
};

template <class E>
concept DefaultRawDecodable = RawEnum<E> && requires {
    { RawEnumTraits<E>::defaultValue } -> std::convertible_to<E>;
};

template <RawEnum E>
using RawOf = typename RawEnumTraits<E>::Raw;

template <RawEnum E>
constexpr RawOf<E> rawValue(E value) {
    for (const auto& [c, raw] : RawEnumTraits<E>::cases) {
        if (c == value) {
            return raw;
        }
    }
    // Only reachable for a value cast from an integer outside the cases.
    return RawOf<E>{};
}

// The case whose raw value is `raw`, if any.
template <RawEnum E>
constexpr std::optional<E> caseForRaw(const RawOf<E>& raw) {
    for (const auto& [c, r] : RawEnumTraits<E>::cases) {
        if (r == raw) {
            return c;
        }
    }
    return std::nullopt;
}

// The case for `raw`, or the type's default when it names none.
template <DefaultRawDecodable E>
constexpr E caseOrDefault(const RawOf<E>& raw) {
    if (auto c = caseForRaw<E>(raw)) {
        return *c;
    }
    return RawEnumTraits<E>::defaultValue;
}

template <DefaultRawDecodable E>
constexpr E defaultCase() {
    return RawEnumTraits<E>::defaultValue;
}

}  // namespace tolvane::base::coding
