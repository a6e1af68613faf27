#pragma once

#include <gtest/gtest.h>

#include <concepts>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/coding/Coder.h"
#include "base/coding/Json.h"

namespace tolvane::model::test {

// Where two JSON values differ, one line per difference ("a.b: missing key"). Numbers compare
// by value whatever their stored kind; object members compare by key, in any order.
inline void collectJsonDifferences(const base::coding::Value& expected,
                                   const base::coding::Value& actual, const std::string& path,
                                   std::vector<std::string>& out) {
    using base::coding::Value;
    auto number = [](const Value& v) {
        if (const auto* i = v.asInteger()) {
            return static_cast<double>(*i);
        }
        if (const auto* u = v.asUnsigned()) {
            return static_cast<double>(*u);
        }
        return *v.asReal();
    };
    const std::string where = path.empty() ? "<top>" : path;
    if (expected.isNumber() && actual.isNumber()) {
        if (number(expected) != number(actual)) {
            out.push_back(where + ": " + std::to_string(number(expected)) + " became " +
                          std::to_string(number(actual)));
        }
        return;
    }
    if (expected.kind() != actual.kind()) {
        out.push_back(where + ": " + std::string(base::coding::describeKind(expected.kind())) +
                      " became " + std::string(base::coding::describeKind(actual.kind())));
        return;
    }
    if (const auto* e = expected.asObject()) {
        const auto* a = actual.asObject();
        const std::string prefix = path.empty() ? "" : path + ".";
        for (const auto& [key, value] : *e) {
            if (const Value* other = a->find(key)) {
                collectJsonDifferences(value, *other, prefix + key, out);
            } else {
                out.push_back(prefix + key + ": missing key");
            }
        }
        for (const auto& [key, value] : *a) {
            if (!e->contains(key)) {
                out.push_back(prefix + key + ": unexpected key");
            }
        }
        return;
    }
    if (const auto* e = expected.asArray()) {
        const auto* a = actual.asArray();
        if (e->size() != a->size()) {
            out.push_back(where + ": " + std::to_string(e->size()) + " elements became " +
                          std::to_string(a->size()));
            return;
        }
        for (std::size_t i = 0; i < e->size(); ++i) {
            collectJsonDifferences((*e)[i], (*a)[i], path + "[" + std::to_string(i) + "]", out);
        }
        return;
    }
    if (!(expected == actual)) {
        out.push_back(where + ": value differs");
    }
}

inline std::vector<std::string> jsonDifferences(const base::coding::Value& expected,
                                                const base::coding::Value& actual) {
    std::vector<std::string> out;
    collectJsonDifferences(expected, actual, "", out);
    return out;
}

// Checks a record against its wire form written out by hand: the literal decodes to
// `expected` (every field, through `same`), and `expected` encodes to exactly the literal's
// keys and values, and so does the decoded record. `keys` is the number of fields the record
// has, so a literal that leaves one out is noticed.
template <class T>
void expectWireForm(std::string_view literal, std::size_t keys, const T& expected,
                    const std::function<bool(const T&, const T&)>& same) {
    auto parsed = base::coding::parseJson(literal);
    ASSERT_TRUE(parsed.ok()) << "the literal is no JSON: " << parsed.error().description();
    ASSERT_TRUE(parsed->asObject());
    EXPECT_EQ(parsed->asObject()->size(), keys) << "the literal does not hold every field";

    EXPECT_EQ(jsonDifferences(*parsed, base::coding::encode(expected)), std::vector<std::string>{})
        << "encoding";
    auto decoded = base::coding::decode<T>(*parsed);
    ASSERT_TRUE(decoded.ok()) << decoded.error().description();
    EXPECT_TRUE(same(*decoded, expected)) << "decoding gives other field values";
    EXPECT_EQ(jsonDifferences(*parsed, base::coding::encode(*decoded)), std::vector<std::string>{})
        << "decoding, then encoding";
}

// One row of a table of wire forms: the record's name and its check.
struct WireForm {
    std::string record;
    std::function<void()> check;
};

template <class T>
WireForm wireForm(std::string record, std::string literal, std::size_t keys, T expected,
                  std::function<bool(const T&, const T&)> same = {}) {
    if (!same) {
        if constexpr (std::equality_comparable<T>) {
            same = [](const T& a, const T& b) { return a == b; };
        }
    }
    return {std::move(record),
            [literal = std::move(literal), keys, expected = std::move(expected),
             same = std::move(same)] { expectWireForm<T>(literal, keys, expected, same); }};
}

}  // namespace tolvane::model::test
