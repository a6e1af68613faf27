#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace tolvane::base::coding {

// The value tree that sits between records and their wire or file forms (JSON, binary
// property lists). Records code to and from a Value; the adapters in Json.h and Plist.h turn a
// Value into text or bytes. Integers and reals stay distinct as the source gave them; the
// decoding helpers (Decoding.h) decide which reads accept which.

struct Null {
    bool operator==(const Null&) const = default;
};

using Data = std::vector<std::uint8_t>;

// A property-list date: seconds since 2001-01-01 00:00:00 UTC.
struct Date {
    double secondsSinceReference = 0;
    bool operator==(const Date&) const = default;
};

class Value;
using Array = std::vector<Value>;

// Object members in insertion order. Setting a key that is already present replaces its value
// and keeps its position (so a source that repeats a key ends up with its last value).
//
// Received documents can hold millions of members, so an object stays small: the members
// themselves, and past a handful of them a table of member positions hashed by key (no second
// copy of the keys). Small objects are searched in order, which is faster than hashing.
class Object {
  public:
    using Member = std::pair<std::string, Value>;

    Object() = default;
    Object(const Object& other);
    Object& operator=(const Object& other);
    Object(Object&&) noexcept = default;
    Object& operator=(Object&&) noexcept = default;
    ~Object() = default;

    const Value* find(std::string_view key) const;
    Value* find(std::string_view key);
    bool contains(std::string_view key) const;

    void set(std::string key, Value value);
    // Room for `count` members in all, so that filling the object does not reallocate.
    void reserve(std::size_t count);

    std::size_t size() const;
    bool empty() const;
    const std::vector<Member>& members() const { return members_; }
    std::vector<Member>::const_iterator begin() const;
    std::vector<Member>::const_iterator end() const;

    bool operator==(const Object& other) const;

  private:
    // Open addressing; a slot holds a member's position plus one, 0 when empty.
    using Index = std::vector<std::uint32_t>;
    static constexpr std::size_t kLinearSearchLimit = 8;

    std::size_t positionOf(std::string_view key) const;  // size() when absent
    void indexMember(std::size_t position);
    void rebuildIndex(std::size_t expectedMembers);

    std::vector<Member> members_;
    std::unique_ptr<Index> index_;
};

class Value {
  public:
    enum class Kind {
        null,
        boolean,
        integer,
        unsignedInteger,
        real,
        string,
        data,
        date,
        array,
        object
    };

    Value() = default;
    static Value null() { return Value(); }
    static Value boolean(bool b);
    static Value integer(std::int64_t i);
    // Kept as unsigned only when it does not fit a signed 64-bit integer.
    static Value unsignedInteger(std::uint64_t u);
    static Value real(double d);
    static Value string(std::string s);
    static Value data(Data d);
    static Value date(Date d);
    static Value array(Array a = {});
    static Value object(Object o = {});

    Kind kind() const { return static_cast<Kind>(storage_.index()); }
    bool isNull() const { return kind() == Kind::null; }
    bool isNumber() const {
        auto k = kind();
        return k == Kind::integer || k == Kind::unsignedInteger || k == Kind::real;
    }

    // Typed access: null when the value is of another kind.
    const bool* asBool() const { return std::get_if<bool>(&storage_); }
    const std::int64_t* asInteger() const { return std::get_if<std::int64_t>(&storage_); }
    const std::uint64_t* asUnsigned() const { return std::get_if<std::uint64_t>(&storage_); }
    const double* asReal() const { return std::get_if<double>(&storage_); }
    const std::string* asString() const { return std::get_if<std::string>(&storage_); }
    const Data* asData() const { return std::get_if<Data>(&storage_); }
    const Date* asDate() const { return std::get_if<Date>(&storage_); }
    const Array* asArray() const { return std::get_if<Array>(&storage_); }
    Array* asArray() { return std::get_if<Array>(&storage_); }
    const Object* asObject() const { return std::get_if<Object>(&storage_); }
    Object* asObject() { return std::get_if<Object>(&storage_); }

    // Integers and reals of equal value are still different values (3 != 3.0).
    bool operator==(const Value& other) const { return storage_ == other.storage_; }

  private:
    using Storage = std::variant<Null, bool, std::int64_t, std::uint64_t, double, std::string, Data,
                                 Date, Array, Object>;
    template <class T>
    explicit Value(std::in_place_type_t<T>, T v) : storage_(std::in_place_type<T>, std::move(v)) {}

    Storage storage_;
};

inline bool Object::contains(std::string_view key) const {
    return find(key) != nullptr;
}
inline std::size_t Object::size() const {
    return members_.size();
}
inline bool Object::empty() const {
    return members_.empty();
}
inline std::vector<Object::Member>::const_iterator Object::begin() const {
    return members_.begin();
}
inline std::vector<Object::Member>::const_iterator Object::end() const {
    return members_.end();
}

// What the tree holds in memory, as the document budget estimates it (valueTreeBytes).
std::uint64_t estimatedBytes(const Value& value);

// A short name of the kind, for error texts ("a string", "an object", ...).
std::string_view describeKind(Value::Kind kind);

}  // namespace tolvane::base::coding
