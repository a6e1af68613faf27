/*
 * Helpers that turn a record into JSON text, decode one from JSON text, or send it through a
 * binary property list and back, so tests can compare coded forms.
 */
#pragma once

#include <string>
#include <string_view>

#include "base/coding/Coder.h"
#include "base/coding/Json.h"
#include "base/coding/Plist.h"

namespace tolvane::model::test {

// Decodes a record from JSON text; parse errors and decode errors both come back as errors.
template <class T>
base::coding::Result<T> fromJson(std::string_view text) {
    auto value = base::coding::parseJson(text);
    if (!value.ok()) {
        return value.error();
    }
    return base::coding::decode<T>(*value);
}

template <class T>
std::string toJson(const T& record) {
    auto text = base::coding::writeJson(base::coding::encode(record));
    // A write failure comes back as text starting "<error:", so a comparison against expected JSON
    // fails and shows the cause.
    return text.ok() ? *text : "<error: " + text.error().description() + ">";
}

// Encodes, writes a binary plist, parses it back and decodes, returning the first error met at any
// step.
template <class T>
base::coding::Result<T> throughPlist(const T& record) {
    auto bytes = base::coding::writeBinaryPlist(base::coding::encode(record));
    if (!bytes.ok()) {
        return bytes.error();
    }
    auto value = base::coding::parseBinaryPlist(*bytes);
    if (!value.ok()) {
        return value.error();
    }
    return base::coding::decode<T>(*value);
}

}  // namespace tolvane::model::test
