/*
 * Holds the out-of-line parts of the coding layer. These are the Decoder's key path and
 * first-error bookkeeping, the number readers that the integer, real and float coders go through,
 * and the float widening used on encoding. The constructors of the keyed and unkeyed readers are
 * here too; they record a wrong kind unless decoding has already failed.
 */
#include "base/coding/Coder.h"

#include <cfloat>
#include <cstdio>

namespace tolvane::base::coding {

namespace {

// %.17g prints enough significant digits to tell any two doubles apart, so error texts show the
// exact value read.
std::string describeNumber(double x) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", x);
    return buf;
}

// 2^63 as a double: the first value above the int64 range.
constexpr double kTwoPow63 = 9223372036854775808.0;
// 2^64: the first value above the uint64 range.
constexpr double kTwoPow64 = 18446744073709551616.0;

}  // namespace

// The step stays until the returned Scope is destroyed, so path_ mirrors the scopes still alive.
Decoder::Scope Decoder::key(std::string_view key) {
    path_.push_back({key, 0, false});
    return Scope(*this);
}

Decoder::Scope Decoder::index(std::size_t index) {
    path_.push_back({{}, index, true});
    return Scope(*this);
}

bool Decoder::fail(std::string reason) {
    // The path is captured now, since the scopes that make it are popped as the failing reads
    // unwind.
    if (!error_) {
        error_ = CodingError{currentPath(), std::move(reason)};
    }
    return false;
}

CodingError Decoder::takeError() {
    // Resets the error so that the Decoder can record a new one.
    CodingError e = error_.value_or(CodingError{"", "decoding failed"});
    error_.reset();
    return e;
}

std::string Decoder::currentPath() const {
    std::string p;
    for (const auto& step : path_) {
        if (step.isIndex) {
            p += "[" + std::to_string(step.index) + "]";
        } else {
            // Keys are joined by dots and indices put in brackets, with no dot before a leading
            // key: the steps "tracks", 2, "name" spell tracks[2].name.
            if (&step != &path_.front()) {
                p += '.';
            }
            p += step.key;
        }
    }
    return p;
}

bool failWrongKind(Decoder& d, std::string_view expected, const Value& found) {
    return d.fail("expected " + std::string(expected) + ", found " +
                  std::string(describeKind(found.kind())));
}

bool isWholeNumber(const Value& v) {
    if (v.asInteger() || v.asUnsigned()) {
        return true;
    }
    if (auto r = v.asReal()) {
        return std::isfinite(*r) && std::trunc(*r) == *r;
    }
    return false;
}

bool readInteger(const Value& v, std::int64_t min, std::int64_t max, std::int64_t& out,
                 Decoder& d) {
    auto outOfRange = [&](const std::string& text) {
        return d.fail("the number " + text + " does not fit the integer's range");
    };
    if (auto i = v.asInteger()) {
        if (*i < min || *i > max) {
            return outOfRange(std::to_string(*i));
        }
        out = *i;
        return true;
    }
    if (auto u = v.asUnsigned()) {
        return outOfRange(std::to_string(*u));
    }
    if (auto r = v.asReal()) {
        if (!std::isfinite(*r)) {
            return d.fail("expected an integer, found a number that is not finite");
        }
        if (std::trunc(*r) != *r) {
            return d.fail("the number " + describeNumber(*r) + " is not a whole number");
        }
        // The range is checked on the double before the cast, because converting a double outside
        // int64 is undefined; -2^63 is exact and allowed. Example: 3.0 reads as 3, 2.5 fails as a
        // fraction, 1e19 fails as out of range.
        if (*r < -kTwoPow63 || *r >= kTwoPow63) {
            return outOfRange(describeNumber(*r));
        }
        auto i = static_cast<std::int64_t>(*r);
        if (i < min || i > max) {
            return outOfRange(describeNumber(*r));
        }
        out = i;
        return true;
    }
    return failWrongKind(d, "an integer", v);
}

bool readUnsigned(const Value& v, std::uint64_t& out, Decoder& d) {
    if (auto u = v.asUnsigned()) {
        out = *u;
        return true;
    }
    if (auto i = v.asInteger()) {
        if (*i < 0) {
            return d.fail("the number " + std::to_string(*i) + " does not fit the integer's range");
        }
        out = static_cast<std::uint64_t>(*i);
        return true;
    }
    if (auto r = v.asReal()) {
        if (!std::isfinite(*r)) {
            return d.fail("expected an integer, found a number that is not finite");
        }
        if (std::trunc(*r) != *r) {
            return d.fail("the number " + describeNumber(*r) + " is not a whole number");
        }
        // -0.0 is not below 0 and reads as 0.
        if (*r < 0 || *r >= kTwoPow64) {
            return d.fail("the number " + describeNumber(*r) + " does not fit the integer's range");
        }
        out = static_cast<std::uint64_t>(*r);
        return true;
    }
    return failWrongKind(d, "an integer", v);
}

bool readReal(const Value& v, double& out, Decoder& d) {
    if (auto r = v.asReal()) {
        if (!std::isfinite(*r)) {
            return d.fail("the number is not finite");
        }
        out = *r;
        return true;
    }
    if (auto i = v.asInteger()) {
        // Integers beyond 2^53 in magnitude round to the nearest double.
        out = static_cast<double>(*i);
        return true;
    }
    if (auto u = v.asUnsigned()) {
        out = static_cast<double>(*u);
        return true;
    }
    return failWrongKind(d, "a number", v);
}

bool Coder<float>::decode(const Value& v, float& out, Decoder& d) {
    double x = 0;
    if (!readReal(v, x, d)) {
        return false;
    }
    // Only overflow is refused: 1e39 fails, while 0.1 narrows to the nearest float.
    if (std::fabs(x) > static_cast<double>(FLT_MAX)) {
        return d.fail("the number " + describeNumber(x) + " does not fit a 32-bit real");
    }
    out = static_cast<float>(x);
    return true;
}

double widenForCoding(float f) {
    if (!std::isfinite(f)) {
        return static_cast<double>(f);
    }
    char buf[64];
    // to_chars prints the shortest text that reads back as the same float, so 0.9f becomes "0.9";
    // parsing that as a double gives 0.9 instead of 0.89999997615814209. Any failure keeps the
    // plain widening.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, f);
    if (ec != std::errc()) {
        return static_cast<double>(f);
    }
    double x = 0;
    auto [p, ec2] = std::from_chars(buf, end, x);
    if (ec2 != std::errc() || p != end) {
        return static_cast<double>(f);
    }
    return x;
}

KeyedReader::KeyedReader(const Value& value, Decoder& d) : d_(d) {
    object_ = value.asObject();
    // A non-object leaves object_ null, so every later field read through this reader is skipped.
    if (!object_ && !d_.failed()) {
        failWrongKind(d_, "an object", value);
    }
}

const Value* KeyedReader::present(std::string_view key) const {
    if (d_.failed() || !object_) {
        return nullptr;
    }
    const Value* v = object_->find(key);
    // A key mapped to null reads exactly like a missing key.
    if (!v || v->isNull()) {
        return nullptr;
    }
    return v;
}

UnkeyedReader::UnkeyedReader(const Value& value, Decoder& d) : d_(d) {
    array_ = value.asArray();
    if (!array_ && !d_.failed()) {
        failWrongKind(d_, "an array", value);
    }
}

}  // namespace tolvane::base::coding
