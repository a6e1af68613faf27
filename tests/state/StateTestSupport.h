/*
 * Provides shared helpers for the state tests: a self-removing temporary folder, a whole-file
 * reader, and round trips of records through JSON text and binary property lists using
 * base::coding. Round-trip failures are reported as non-fatal expectations, and the helpers then
 * return a default-constructed record. The caller's following comparison therefore fails as well,
 * instead of the test crashing on an empty result.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "base/coding/Coder.h"
#include "base/coding/Json.h"
#include "base/coding/Plist.h"

namespace tolvane::state::testing {

// A fresh folder under the system temporary folder, removed with everything in it.
class TempFolder {
  public:
    TempFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tolvane-state-XXXXXX").string();
        // mkdtemp rewrites the XXXXXX in place, so it needs the string's writable buffer.
        path_ = ::mkdtemp(pattern.data());
    }
    // The error_code overload keeps the destructor from throwing when removal fails.
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    // Copying is deleted so that only one object ever removes the folder.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

    // Writes `contents` to `relative`, making its folders.
    std::filesystem::path write(std::string_view relative, std::string_view contents) const {
        const auto file = path_ / relative;
        std::filesystem::create_directories(file.parent_path());
        // trunc replaces any earlier contents, so a second write to the same file does not leave a
        // longer tail behind.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << contents;
        return file;
    }

  private:
    std::filesystem::path path_;
};

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Decodes a record from JSON text; the error description when it fails.
template <class T>
base::coding::Result<T> fromJson(std::string_view text) {
    auto value = base::coding::parseJson(text);
    // A parse error is returned before any decode is attempted.
    if (!value) {
        return value.error();
    }
    return base::coding::decode<T>(*value);
}

template <class T>
std::string toJson(const T& record) {
    // On a write failure the failure is recorded, and an empty string is returned so later parsing
    // fails visibly.
    auto text = base::coding::writeJson(base::coding::encode(record));
    EXPECT_TRUE(text.ok()) << (text.ok() ? "" : text.error().description());
    return text.ok() ? text.value() : std::string();
}

// Encodes through the JSON text and back.
template <class T>
T viaJson(const T& record) {
    auto decoded = fromJson<T>(toJson(record));
    EXPECT_TRUE(decoded.ok()) << (decoded.ok() ? "" : decoded.error().description());
    return decoded.ok() ? decoded.value() : T{};
}

// Encodes through a binary property list and back.
template <class T>
T viaPlist(const T& record) {
    // Each stage stops at the first failure: encode and write, then parse, then decode.
    auto bytes = base::coding::writeBinaryPlist(base::coding::encode(record));
    EXPECT_TRUE(bytes.ok()) << (bytes.ok() ? "" : bytes.error().description());
    if (!bytes.ok()) {
        return T{};
    }
    auto value = base::coding::parseBinaryPlist(bytes.value());
    EXPECT_TRUE(value.ok());
    if (!value.ok()) {
        return T{};
    }
    auto decoded = base::coding::decode<T>(*value);
    EXPECT_TRUE(decoded.ok()) << (decoded.ok() ? "" : decoded.error().description());
    return decoded.ok() ? decoded.value() : T{};
}

}  // namespace tolvane::state::testing
