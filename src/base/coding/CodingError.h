#pragma once

#include <string>
#include <utility>
#include <variant>

namespace tolvane::base::coding {

// Why a value could not be decoded or encoded, and where: `path` names the key path from the
// top of the value ("overlay.a.alpha", "items[1]"), empty for the top itself.
struct CodingError {
    std::string path;
    std::string reason;

    // "<path>: <reason>", or the reason alone at the top.
    std::string description() const { return path.empty() ? reason : path + ": " + reason; }

    bool operator==(const CodingError&) const = default;
};

// A value or the error that prevented it.
template <class T>
class Result {
  public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}            // NOLINT
    Result(CodingError error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    // Only valid when ok().
    const T& value() const& { return std::get<0>(v_); }
    T& value() & { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    const T* operator->() const { return &std::get<0>(v_); }
    const T& operator*() const& { return std::get<0>(v_); }

    // Only valid when !ok().
    const CodingError& error() const { return std::get<1>(v_); }

  private:
    std::variant<T, CodingError> v_;
};

}  // namespace tolvane::base::coding
