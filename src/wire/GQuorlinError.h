#pragma once

#include <string_view>
#include <utility>
#include <variant>

namespace tolvane::wire {

enum class GQuorlinError {
    unknownPayloadFormat,
    decompressionFailure,
};

// The case name, which is what the error log shows.
std::string_view describe(GQuorlinError error);

// A value or the protocol error that prevented it.
template <class T>
class GQuorlinResult {
  public:
    GQuorlinResult(T value) : v_(std::in_place_index<0>, std::move(value)) {}   // NOLINT
    GQuorlinResult(GQuorlinError error) : v_(std::in_place_index<1>, error) {}  // NOLINT

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    // Only valid when ok().
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    // Only valid when !ok().
    GQuorlinError error() const { return std::get<1>(v_); }

  private:
    std::variant<T, GQuorlinError> v_;
};

}  // namespace tolvane::wire
