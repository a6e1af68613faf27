#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "base/coding/RawEnum.h"

namespace tolvane::model {

using base::coding::caseForRaw;
using base::coding::caseOrDefault;
using base::coding::defaultCase;
using base::coding::RawEnumTraits;
using base::coding::rawValue;

// Track identifiers an output understands besides its composition.
enum class SpecialTrack { id, blank, playback };

enum class GammaBlendingMode : std::int64_t { absolute = 0, relative = 1 };

// The blur kind of the older screen-state form: no default, an unknown value fails.
enum class BlurType_v1 : std::int64_t { lens = 0, fog = 1 };

enum class ContentMode { transparent, colorTargets, grayscaleTargets };

enum class BlurBorder : std::int64_t { transparent = 0, stretch = 1 };

// `no` is -2; -1 names no case.
enum class BlurType : std::int64_t { no = -2, lens = 0, fog = 1 };

enum class FillMode : std::int64_t { aspectFit = 0, aspectFill = 1, stretchFill = 2 };

}  // namespace tolvane::model

namespace tolvane::base::coding {

template <>
struct RawEnumTraits<model::SpecialTrack> {
    using E = model::SpecialTrack;
    using Raw = std::string_view;
    static constexpr std::array cases{std::pair{E::id, Raw{"/id"}},
                                      std::pair{E::blank, Raw{"/blank"}},
                                      std::pair{E::playback, Raw{""}}};
    static constexpr E defaultValue = E::playback;
};

template <>
struct RawEnumTraits<model::GammaBlendingMode> {
    using E = model::GammaBlendingMode;
    using Raw = std::int64_t;
    static constexpr std::array cases{std::pair{E::absolute, Raw{0}},
                                      std::pair{E::relative, Raw{1}}};
    static constexpr E defaultValue = E::relative;
};

template <>
struct RawEnumTraits<model::BlurType_v1> {
    using E = model::BlurType_v1;
    using Raw = std::int64_t;
    static constexpr std::array cases{std::pair{E::lens, Raw{0}}, std::pair{E::fog, Raw{1}}};
};

template <>
struct RawEnumTraits<model::ContentMode> {
    using E = model::ContentMode;
    using Raw = std::string_view;
    static constexpr std::array cases{std::pair{E::transparent, Raw{"transparent"}},
                                      std::pair{E::colorTargets, Raw{"colorTargets"}},
                                      std::pair{E::grayscaleTargets, Raw{"grayscaleTargets"}}};
    static constexpr E defaultValue = E::transparent;
};

template <>
struct RawEnumTraits<model::BlurBorder> {
    using E = model::BlurBorder;
    using Raw = std::int64_t;
    static constexpr std::array cases{std::pair{E::transparent, Raw{0}},
                                      std::pair{E::stretch, Raw{1}}};
    static constexpr E defaultValue = E::stretch;
};

template <>
struct RawEnumTraits<model::BlurType> {
    using E = model::BlurType;
    using Raw = std::int64_t;
    static constexpr std::array cases{std::pair{E::no, Raw{-2}}, std::pair{E::lens, Raw{0}},
                                      std::pair{E::fog, Raw{1}}};
    static constexpr E defaultValue = E::no;
};

template <>
struct RawEnumTraits<model::FillMode> {
    using E = model::FillMode;
    using Raw = std::int64_t;
    static constexpr std::array cases{std::pair{E::aspectFit, Raw{0}},
                                      std::pair{E::aspectFill, Raw{1}},
                                      std::pair{E::stretchFill, Raw{2}}};
    static constexpr E defaultValue = E::aspectFit;
    // The raw value that stands for "inherited from the level above".
    static constexpr Raw inheritedRawValue = -1;
};

}  // namespace tolvane::base::coding

namespace tolvane::model {

// Owned form of an enumeration's raw value (text raw values are held as std::string).
template <class E>
using StoredRaw = std::conditional_t<std::is_same_v<base::coding::RawOf<E>, std::string_view>,
                                     std::string, base::coding::RawOf<E>>;

template <class T>
concept RawInheritedRepresentable = base::coding::RawEnum<T> && requires {
    RawEnumTraits<T>::inheritedRawValue;
};

// A setting that is either set or inherited from the enclosing level; coded as T's raw value,
// with T's reserved inherited raw value standing for "inherited".
template <RawInheritedRepresentable T>
struct Inheritable {
    using Raw = base::coding::RawOf<T>;

    std::optional<T> value;  // absent: inherited

    static Inheritable inherited() { return {}; }
    static Inheritable set(T v) { return Inheritable{v}; }

    bool isInherited() const { return !value.has_value(); }

    Raw rawValue() const {
        return value ? base::coding::rawValue(*value) : RawEnumTraits<T>::inheritedRawValue;
    }

    // A raw value that names no case of T counts as inherited, not as T's default.
    static Inheritable fromRaw(const Raw& raw) {
        if (raw == RawEnumTraits<T>::inheritedRawValue) {
            return {};
        }
        return Inheritable{caseForRaw<T>(raw)};
    }

    bool operator==(const Inheritable&) const = default;
};

// Holds a setting whose raw value may name no case of T: such a value reads as T's default but
// is kept and written back as it came, so a record passes through this player unchanged.
template <base::coding::DefaultRawDecodable T>
struct FallbackRawDefault {
    using Raw = StoredRaw<T>;

    // Either the recognised case (`actual`) or the unrecognised raw value (`raw`).
    struct Value {
        std::variant<T, Raw> held;

        static Value actual(T v) { return Value{std::variant<T, Raw>(std::in_place_index<0>, v)}; }
        static Value raw(Raw r) {
            return Value{std::variant<T, Raw>(std::in_place_index<1>, std::move(r))};
        }
        bool isActual() const { return held.index() == 0; }
        const T* actualValue() const { return std::get_if<0>(&held); }
        const Raw* rawValue() const { return std::get_if<1>(&held); }
        bool operator==(const Value&) const = default;
    };

    Value projectedValue = Value::actual(defaultCase<T>());

    FallbackRawDefault() = default;
    FallbackRawDefault(T v) : projectedValue(Value::actual(v)) {}  // NOLINT: a set kind converts

    // Sets a recognised case in place (no temporary variant to move from).
    void setActual(T v) { projectedValue.held.template emplace<0>(v); }

    // The raw value as read: a case when it names one, otherwise kept as it came.
    static FallbackRawDefault fromRaw(const Raw& raw) {
        FallbackRawDefault f;
        if (auto c = caseForRaw<T>(raw)) {
            f.projectedValue = Value::actual(*c);
        } else {
            f.projectedValue = Value::raw(raw);
        }
        return f;
    }

    T wrappedValue() const {
        if (auto v = projectedValue.actualValue()) {
            return *v;
        }
        return defaultCase<T>();
    }

    // What is written back: the case's raw value, or the held unrecognised one.
    Raw encodedRaw() const {
        if (auto v = projectedValue.actualValue()) {
            return Raw(base::coding::rawValue(*v));
        }
        return *projectedValue.rawValue();
    }

    bool operator==(const FallbackRawDefault&) const = default;
};

}  // namespace tolvane::model
