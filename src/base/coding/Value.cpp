#include "base/coding/Value.h"

#include <limits>

namespace tolvane::base::coding {

const Value* Object::find(std::string_view key) const {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &members_[it->second].second;
}

Value* Object::find(std::string_view key) {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &members_[it->second].second;
}

void Object::set(std::string key, Value value) {
    auto it = index_.find(key);
    if (it != index_.end()) {
        members_[it->second].second = std::move(value);
        return;
    }
    index_.emplace(key, members_.size());
    members_.emplace_back(std::move(key), std::move(value));
}

bool Object::operator==(const Object& other) const {
    return members_ == other.members_;
}

Value Value::boolean(bool b) {
    return Value(std::in_place_type<bool>, b);
}
Value Value::integer(std::int64_t i) {
    return Value(std::in_place_type<std::int64_t>, i);
}

Value Value::unsignedInteger(std::uint64_t u) {
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return integer(static_cast<std::int64_t>(u));
    }
    return Value(std::in_place_type<std::uint64_t>, u);
}

Value Value::real(double d) {
    return Value(std::in_place_type<double>, d);
}
Value Value::string(std::string s) {
    return Value(std::in_place_type<std::string>, std::move(s));
}
Value Value::data(Data d) {
    return Value(std::in_place_type<Data>, std::move(d));
}
Value Value::date(Date d) {
    return Value(std::in_place_type<Date>, d);
}
Value Value::array(Array a) {
    return Value(std::in_place_type<Array>, std::move(a));
}
Value Value::object(Object o) {
    return Value(std::in_place_type<Object>, std::move(o));
}

std::string_view describeKind(Value::Kind kind) {
    switch (kind) {
        case Value::Kind::null:
            return "null";
        case Value::Kind::boolean:
            return "a Boolean";
        case Value::Kind::integer:
        case Value::Kind::unsignedInteger:
            return "an integer";
        case Value::Kind::real:
            return "a real number";
        case Value::Kind::string:
            return "a string";
        case Value::Kind::data:
            return "data";
        case Value::Kind::date:
            return "a date";
        case Value::Kind::array:
            return "an array";
        case Value::Kind::object:
            return "an object";
    }
    return "an unknown value";
}

}  // namespace tolvane::base::coding
