/*
 * Turns any value into log text at compile time through a chain of if-constexpr cases, where the
 * first matching case wins. Floating-point values go through out-of-line helpers, and a type that
 * matches no case fails to compile.
 */
#pragma once

#include <charconv>
#include <concepts>
#include <exception>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>

namespace tolvane::base {

// The plain text of a value as it appears in log lines: a string is its own text, a number its
// decimal text, an error its description, anything else its description() or what it streams.
template <class T>
std::string describe(const T& value);

namespace detail {
template <class T>
concept HasDescription = requires(const T& v) {
    { v.description() } -> std::convertible_to<std::string_view>;
};
template <class T>
concept Streamable = requires(std::ostream& out, const T& v) {
    out << v;
};

std::string describeDouble(double value);
std::string describeFloat(float value);
}  // namespace detail

template <class T>
std::string describe(const T& value) {
    using V = std::remove_cvref_t<T>;
    // bool and char are checked before the integral case, so true gives "true" and 'A' gives "A".
    // Signed and unsigned char are separate types and print as numbers: unsigned char 65 gives
    // "65".
    if constexpr (std::is_same_v<V, bool>) {
        return value ? "true" : "false";
    } else if constexpr (std::is_same_v<V, char>) {
        return std::string(1, value);
    } else if constexpr (std::is_convertible_v<const V&, std::string_view>) {
        return std::string(std::string_view(value));
    } else if constexpr (std::is_integral_v<V>) {
        return std::to_string(value);
    } else if constexpr (std::is_same_v<V, float>) {
        return detail::describeFloat(value);
    } else if constexpr (std::is_floating_point_v<V>) {
        return detail::describeDouble(static_cast<double>(value));
    } else if constexpr (std::is_enum_v<V> && !detail::Streamable<V>) {
        return std::to_string(static_cast<std::underlying_type_t<V>>(value));
    } else if constexpr (std::is_same_v<V, std::filesystem::path>) {
        return value.string();
    } else if constexpr (std::is_same_v<V, std::error_code>) {
        return value.message();
    } else if constexpr (detail::HasDescription<V>) {
        return std::string(value.description());
    } else if constexpr (std::is_base_of_v<std::exception, V>) {
        return value.what();
    } else {
        // A type that matches no case fails here at compile time.
        static_assert(detail::Streamable<V>, "a log item needs a description() or operator<<");
        std::ostringstream out;
        out << value;
        return out.str();
    }
}

}  // namespace tolvane::base
