#pragma once

// How a record codes to and from the value tree (and so to JSON and binary property lists).
//
// The rules every record follows: keys are the field names; an absent optional field is left
// out on encoding (never written as null); a missing key or a null reads as absent; unknown
// keys are ignored; a present field that fails to decode fails the whole record, with an error
// naming the key path; non-finite numbers never decode (and the adapters refuse to write them).
//
// A keyed record lists its fields once, in coding order, and uses the list both ways:
//
//   namespace {
//   // c is a KeyedWriter and r a `const CueMarkState` when writing, a KeyedReader and a
//   // CueMarkState when reading.
//   constexpr auto fields = [](auto& c, auto& r) {
//       c("name", r.name);                 // std::optional<T>: optional key
//       c("loop", r.loop);                 // plain T: required key (missing or null fails)
//   };
//   }  // namespace
//
//   Value encodeValue(const CueMarkState& r) { return encodeKeyed(r, fields); }
//   bool decodeValue(const Value& v, CueMarkState& r, Decoder& d) {
//       return decodeKeyed(v, r, d, fields);
//   }
//
// decodeKeyed reads into a fresh record and hands it over only when every field decoded, so a
// failed read leaves the caller's record as it was. A field with rules of its own is called
// from the list as a pair of overloads, one taking the KeyedWriter (using set) and one the
// KeyedReader (using present and decoder), so the list still serves both ways.
//
// Declare the two functions next to the record (same namespace, found by argument-dependent
// lookup); then `encode(record)`, `decode<Record>(value)`, and every container of the record
// (optional, vector, string tables, ordered sets) work without more code. Compact records
// (number lists) read with UnkeyedReader and write an Array. Enumerations code through
// RawEnumTraits (RawEnum.h) as their bare raw value.
//
// Numbers: an integer read accepts an integer, or a real that is a whole number and fits
// (3.0 reads as 3); a fraction, a number out of range, or a non-finite number fails. A real
// read accepts any finite number; a 32-bit real also fails when the value is beyond its range.
// Booleans and strings are never converted from other kinds.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/Ordered.h"
#include "base/coding/CodingError.h"
#include "base/coding/DocumentBudget.h"
#include "base/coding/RawEnum.h"
#include "base/coding/Value.h"

namespace tolvane::base::coding {

// Tracks where in the value tree decoding is, the first failure, and what the decoded records
// cost: each value decoded on its own (the top level, every element of a list, set or table)
// charges the size of the type it is read into plus a little for its container, which bounds
// the memory a hostile tree can make the records take: a record read from an empty object
// costs its whole size. The fields of a keyed or compact record are inside their record and
// are not charged again.
class Decoder {
  public:
    explicit Decoder(std::uint64_t maxRecordBytes = kReceivedDocumentBudget.maxRecordBytes)
        : recordBytesLeft_(maxRecordBytes) {}

    class Scope {
      public:
        explicit Scope(Decoder& d) : d_(&d) {}
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        ~Scope() { d_->path_.pop_back(); }

      private:
        Decoder* d_;
    };

    // The key is kept as a view, not copied (every field read opens a scope, and the path is
    // only spelled out for an error): it must outlive the scope, as the keys of the value tree
    // and of a record's field list do.
    [[nodiscard]] Scope key(std::string_view key);
    [[nodiscard]] Scope index(std::size_t index);

    // Records the failure at the current path (the first one wins) and returns false.
    bool fail(std::string reason);
    bool failed() const { return error_.has_value(); }
    const std::optional<CodingError>& error() const { return error_; }
    CodingError takeError();

    std::string currentPath() const;

    // Charges `bytes` of decoded records; fails the decoding when the budget is spent.
    bool spend(std::size_t bytes) {
        if (bytes > recordBytesLeft_) {
            recordBytesLeft_ = 0;
            return fail("the decoded records are too large");
        }
        recordBytesLeft_ -= bytes;
        return true;
    }
    std::uint64_t recordBytesLeft() const { return recordBytesLeft_; }

  private:
    struct Step {
        std::string_view key;  // empty for a list position
        std::size_t index;
        bool isIndex;
    };
    std::vector<Step> path_;
    std::optional<CodingError> error_;
    std::uint64_t recordBytesLeft_;
};

template <class T>
struct Coder;

template <class T>
Value encode(const T& value) {
    return Coder<T>::encode(value);
}

// Roughly what a container spends on each element besides the element itself (tree nodes,
// strings beyond the small-string buffer).
inline constexpr std::size_t kDecodedElementOverhead = 32;

template <class T>
bool decodeInto(const Value& value, T& out, Decoder& d) {
    if (d.failed() || !d.spend(sizeof(T) + kDecodedElementOverhead)) {
        return false;
    }
    return Coder<T>::decode(value, out, d);
}

// Decodes a value that lives inside a record already charged for (a field).
template <class T>
bool decodeField(const Value& value, T& out, Decoder& d) {
    if (d.failed()) {
        return false;
    }
    return Coder<T>::decode(value, out, d);
}

// How many elements of T the record budget can still pay for: each costs at least its own size.
template <class T>
std::uint64_t affordableElements(const Decoder& d) {
    return d.recordBytesLeft() / (sizeof(T) + kDecodedElementOverhead);
}

// Whether the record budget can pay for a list of `count` elements of T; if not, fails the
// decoding at the first element beyond it.
template <class T>
bool affordsList(std::uint64_t count, Decoder& d) {
    const std::uint64_t affordable = affordableElements<T>(d);
    if (count > affordable) {
        auto scope = d.index(static_cast<std::size_t>(affordable));
        return d.spend(std::numeric_limits<std::size_t>::max());
    }
    return true;
}

// Room for `count` elements of T. A list the record budget cannot pay for in full fails at
// once, at the first element beyond it, before any element is built: growing it element by
// element up to the budget would also hold a doubled buffer beside the old one.
template <class Container>
bool reserveWithinBudget(Container& c, std::size_t count, Decoder& d) {
    if (!affordsList<typename Container::value_type>(count, d)) {
        return false;
    }
    c.reserve(count);
    return true;
}

template <class T>
Result<T> decode(const Value& value) {
    Decoder d;
    T out{};
    if (!decodeInto(value, out, d)) {
        return d.takeError();
    }
    return out;
}

// --- Records: coded by encodeValue / decodeValue found next to the type. ---

template <class T>
struct Coder {
    static Value encode(const T& v) { return encodeValue(v); }
    static bool decode(const Value& v, T& out, Decoder& d) { return decodeValue(v, out, d); }
};

// --- Scalars ---

bool failWrongKind(Decoder& d, std::string_view expected, const Value& found);

// Reads a whole number within [min, max] (see the header comment for the rules).
bool readInteger(const Value& v, std::int64_t min, std::int64_t max, std::int64_t& out, Decoder& d);
bool readUnsigned(const Value& v, std::uint64_t& out, Decoder& d);
bool readReal(const Value& v, double& out, Decoder& d);
// True when the value is an integer, or a real holding a whole number (what an integer read
// would accept, ignoring range).
bool isWholeNumber(const Value& v);

// The double nearest to the shortest decimal text of `f`, so that 0.9f is written as 0.9.
double widenForCoding(float f);

template <>
struct Coder<bool> {
    static Value encode(bool b) { return Value::boolean(b); }
    static bool decode(const Value& v, bool& out, Decoder& d) {
        if (auto b = v.asBool()) {
            out = *b;
            return true;
        }
        return failWrongKind(d, "a Boolean", v);
    }
};

template <>
struct Coder<std::string> {
    static Value encode(const std::string& s) { return Value::string(s); }
    static bool decode(const Value& v, std::string& out, Decoder& d) {
        if (auto s = v.asString()) {
            out = *s;
            return true;
        }
        return failWrongKind(d, "a string", v);
    }
};

template <std::integral I>
requires(!std::same_as<I, bool>) struct Coder<I> {
    static Value encode(I i) {
        if constexpr (std::is_signed_v<I>) {
            return Value::integer(i);
        } else {
            return Value::unsignedInteger(i);
        }
    }
    static bool decode(const Value& v, I& out, Decoder& d) {
        if constexpr (std::is_same_v<I, std::uint64_t>) {
            return readUnsigned(v, out, d);
        } else {
            std::int64_t i = 0;
            if (!readInteger(v, std::numeric_limits<I>::min(), std::numeric_limits<I>::max(), i,
                             d)) {
                return false;
            }
            out = static_cast<I>(i);
            return true;
        }
    }
};

template <>
struct Coder<double> {
    static Value encode(double x) { return Value::real(x); }
    static bool decode(const Value& v, double& out, Decoder& d) { return readReal(v, out, d); }
};

template <>
struct Coder<float> {
    static Value encode(float x) { return Value::real(widenForCoding(x)); }
    static bool decode(const Value& v, float& out, Decoder& d);
};

// --- Enumerations with fixed raw values ---

template <RawEnum E>
struct Coder<E> {
    using Raw = RawOf<E>;

    static Value encode(E e) {
        if constexpr (std::is_same_v<Raw, std::string_view>) {
            return Value::string(std::string(rawValue(e)));
        } else {
            return Value::integer(rawValue(e));
        }
    }

    // Reads the bare raw value; one that names no case gives the default for a tolerant
    // enumeration and fails for any other.
    static bool decode(const Value& v, E& out, Decoder& d) {
        std::optional<E> found;
        if constexpr (std::is_same_v<Raw, std::string_view>) {
            auto s = v.asString();
            if (!s) {
                return failWrongKind(d, "a string", v);
            }
            found = caseForRaw<E>(*s);
            if (!found) {
                return fallback(out, d, "\"" + *s + "\"");
            }
        } else {
            std::int64_t raw = 0;
            if (!readInteger(v, std::numeric_limits<std::int64_t>::min(),
                             std::numeric_limits<std::int64_t>::max(), raw, d)) {
                return false;
            }
            found = caseForRaw<E>(raw);
            if (!found) {
                return fallback(out, d, std::to_string(raw));
            }
        }
        out = *found;
        return true;
    }

  private:
    static bool fallback(E& out, Decoder& d, const std::string& rawText) {
        if constexpr (DefaultRawDecodable<E>) {
            out = RawEnumTraits<E>::defaultValue;
            return true;
        } else {
            return d.fail("the raw value " + rawText + " names no case");
        }
    }
};

// --- Containers ---

// An optional as a value of its own (a list element, a table value): null is absent.
template <class T>
struct Coder<std::optional<T>> {
    static Value encode(const std::optional<T>& v) {
        return v ? coding::encode(*v) : Value::null();
    }
    static bool decode(const Value& v, std::optional<T>& out, Decoder& d) {
        if (v.isNull()) {
            out.reset();
            return true;
        }
        T inner{};
        if (!decodeField(v, inner, d)) {
            return false;
        }
        out = std::move(inner);
        return true;
    }
};

template <class T>
struct Coder<std::vector<T>> {
    static Value encode(const std::vector<T>& list) {
        Array a;
        a.reserve(list.size());
        for (const auto& e : list) {
            a.push_back(coding::encode(e));
        }
        return Value::array(std::move(a));
    }
    static bool decode(const Value& v, std::vector<T>& out, Decoder& d) {
        auto a = v.asArray();
        if (!a) {
            return failWrongKind(d, "an array", v);
        }
        std::vector<T> list;
        if (!reserveWithinBudget(list, a->size(), d)) {
            return false;
        }
        for (std::size_t i = 0; i < a->size(); ++i) {
            auto scope = d.index(i);
            T e{};
            if (!decodeInto((*a)[i], e, d)) {
                return false;
            }
            list.push_back(std::move(e));
        }
        out = std::move(list);
        return true;
    }
};

// Insertion-ordered sets code as arrays in order; an array that holds an element twice is
// corrupt, and the error names the position of the repeat.
template <class T, class H, class E>
struct Coder<OrderedSet<T, H, E>> {
    static Value encode(const OrderedSet<T, H, E>& set) {
        Array a;
        a.reserve(set.size());
        for (const auto& e : set) {
            a.push_back(coding::encode(e));
        }
        return Value::array(std::move(a));
    }
    static bool decode(const Value& v, OrderedSet<T, H, E>& out, Decoder& d) {
        auto a = v.asArray();
        if (!a) {
            return failWrongKind(d, "an array", v);
        }
        OrderedSet<T, H, E> set;
        if (!reserveWithinBudget(set, a->size(), d)) {
            return false;
        }
        for (std::size_t i = 0; i < a->size(); ++i) {
            auto scope = d.index(i);
            T e{};
            if (!decodeInto((*a)[i], e, d)) {
                return false;
            }
            if (!set.insert(std::move(e)).second) {
                return d.fail("the element at index " + std::to_string(i) +
                              " repeats an earlier element of a set");
            }
        }
        out = std::move(set);
        return true;
    }
};

namespace detail {
template <class Table>
Value encodeStringTable(const Table& table) {
    Object o;
    for (const auto& [key, value] : table) {
        o.set(key, coding::encode(value));
    }
    return Value::object(std::move(o));
}

template <class Table>
bool decodeStringTable(const Value& v, Table& out, Decoder& d) {
    auto o = v.asObject();
    if (!o) {
        return failWrongKind(d, "an object", v);
    }
    const std::uint64_t affordable = affordableElements<typename Table::mapped_type>(d);
    if (o->size() > affordable) {
        auto scope = d.key(o->members()[static_cast<std::size_t>(affordable)].first);
        return d.spend(std::numeric_limits<std::size_t>::max());
    }
    Table table;
    for (const auto& [key, value] : *o) {
        auto scope = d.key(key);
        typename Table::mapped_type e{};
        if (!decodeInto(value, e, d)) {
            return false;
        }
        table.emplace(key, std::move(e));
    }
    out = std::move(table);
    return true;
}
}  // namespace detail

// Tables keyed by text code as objects.
template <class T, class C, class A>
struct Coder<std::map<std::string, T, C, A>> {
    using Table = std::map<std::string, T, C, A>;
    static Value encode(const Table& t) { return detail::encodeStringTable(t); }
    static bool decode(const Value& v, Table& out, Decoder& d) {
        return detail::decodeStringTable(v, out, d);
    }
};

template <class T, class H, class E>
struct Coder<OrderedMap<std::string, T, H, E>> {
    using Table = OrderedMap<std::string, T, H, E>;
    static Value encode(const Table& t) { return detail::encodeStringTable(t); }
    static bool decode(const Value& v, Table& out, Decoder& d) {
        return detail::decodeStringTable(v, out, d);
    }
};

// --- Keyed records ---

// Reads the fields of one keyed record (an object). After the first failure every further
// read is skipped, so a record's decoder can list its fields without checking each one.
class KeyedReader {
  public:
    KeyedReader(const Value& value, Decoder& d);

    // Optional field: a missing key or a null leaves it absent.
    template <class T>
    KeyedReader& operator()(std::string_view key, std::optional<T>& out) {
        const Value* v = present(key);
        if (!v) {
            return *this;
        }
        auto scope = d_.key(key);
        T inner{};
        if (decodeField(*v, inner, d_)) {
            out = std::move(inner);
        }
        return *this;
    }

    // Required field: a missing key or a null fails the record.
    template <class T>
    KeyedReader& operator()(std::string_view key, T& out) {
        if (d_.failed() || !object_) {
            return *this;
        }
        const Value* v = present(key);
        if (!v) {
            auto scope = d_.key(key);
            d_.fail("a required value is missing or null");
            return *this;
        }
        auto scope = d_.key(key);
        decodeField(*v, out, d_);
        return *this;
    }

    // The value under `key` when present and not null (for fields coded by hand).
    const Value* present(std::string_view key) const;
    Decoder& decoder() { return d_; }
    bool ok() const { return !d_.failed(); }

  private:
    const Object* object_ = nullptr;
    Decoder& d_;
};

// Writes the fields of one keyed record, in the order they are given.
class KeyedWriter {
  public:
    template <class T>
    KeyedWriter& operator()(std::string_view key, const std::optional<T>& value) {
        if (value) {
            object_.set(std::string(key), coding::encode(*value));
        }
        return *this;
    }

    template <class T>
    KeyedWriter& operator()(std::string_view key, const T& value) {
        object_.set(std::string(key), coding::encode(value));
        return *this;
    }

    void set(std::string_view key, Value value) { object_.set(std::string(key), std::move(value)); }
    Value finish() { return Value::object(std::move(object_)); }

  private:
    Object object_;
};

// Writes `record` as an object through its field list.
template <class Record, class Fields>
Value encodeKeyed(const Record& record, Fields&& fields) {
    KeyedWriter w;
    fields(w, record);
    return w.finish();
}

// Reads an object through the record's field list. `out` is only assigned once every field
// has decoded; on failure it keeps its previous contents and `d` holds the error.
template <class Record, class Fields>
bool decodeKeyed(const Value& value, Record& out, Decoder& d, Fields&& fields) {
    KeyedReader r(value, d);
    Record decoded{};
    fields(r, decoded);
    if (!r.ok()) {
        return false;
    }
    out = std::move(decoded);
    return true;
}

// --- Compact records: unkeyed lists ---

class UnkeyedReader {
  public:
    UnkeyedReader(const Value& value, Decoder& d);

    std::size_t count() const { return array_ ? array_->size() : 0; }
    std::size_t position() const { return position_; }
    bool atEnd() const { return position_ >= count(); }
    // The next element without consuming it, or null at the end.
    const Value* peek() const { return atEnd() ? nullptr : &(*array_)[position_]; }
    void skip() { ++position_; }

    // Decodes the next element; fails when the list has ended.
    template <class T>
    bool next(T& out) {
        if (d_.failed() || !array_) {
            return false;
        }
        if (atEnd()) {
            auto scope = d_.index(position_);
            return d_.fail("the list ends before all its values are read");
        }
        auto scope = d_.index(position_);
        ++position_;
        return decodeField((*array_)[position_ - 1], out, d_);
    }

    bool ok() const { return !d_.failed(); }

  private:
    const Array* array_ = nullptr;
    std::size_t position_ = 0;
    Decoder& d_;
};

}  // namespace tolvane::base::coding
