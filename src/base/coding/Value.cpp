/*
 * Implements Object's member store, the Value factories and two helpers over a finished tree. An
 * Object keeps its members in a vector in insertion order, and once past kLinearSearchLimit
 * members it also keeps an open-addressed table of positions. set and reserve keep that table at
 * most half full, and positionOf probes it. Members are added only through set, which keeps the
 * vector and the table in step.
 */
#include "base/coding/Value.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "base/coding/DocumentBudget.h"

namespace tolvane::base::coding {

namespace {
std::size_t hashKey(std::string_view key) {
    return std::hash<std::string_view>{}(key);
}
}  // namespace

// Deep-copies the position table, so the copy never shares it with the source.
Object::Object(const Object& other)
    : members_(other.members_),
      index_(other.index_ ? std::make_unique<Index>(*other.index_) : nullptr) {}

Object& Object::operator=(const Object& other) {
    if (this != &other) {
        // The copy is built before anything is assigned, so a copy that throws leaves this object
        // as it was.
        Object copy(other);
        *this = std::move(copy);
    }
    return *this;
}

// Without a table this is a plain scan. With one, probing starts at the key's hash and steps one
// slot on until it meets the key or an empty slot. The table is never more than half full, so an
// empty slot always ends the loop.
std::size_t Object::positionOf(std::string_view key) const {
    if (!index_) {
        for (std::size_t i = 0; i < members_.size(); ++i) {
            if (members_[i].first == key) {
                return i;
            }
        }
        return members_.size();
    }
    const Index& slots = *index_;
    const std::size_t mask = slots.size() - 1;
    for (std::size_t i = hashKey(key) & mask;; i = (i + 1) & mask) {
        const std::uint32_t slot = slots[i];
        if (slot == 0) {
            return members_.size();
        }
        if (members_[slot - 1].first == key) {
            return slot - 1;
        }
    }
}

const Value* Object::find(std::string_view key) const {
    const std::size_t i = positionOf(key);
    return i == members_.size() ? nullptr : &members_[i].second;
}

Value* Object::find(std::string_view key) {
    const std::size_t i = positionOf(key);
    return i == members_.size() ? nullptr : &members_[i].second;
}

// Expects the key to be absent from the table. It takes the first empty slot from the hash onward,
// which is the same path positionOf later walks.
void Object::indexMember(std::size_t position) {
    Index& slots = *index_;
    const std::size_t mask = slots.size() - 1;
    std::size_t i = hashKey(members_[position].first) & mask;
    while (slots[i] != 0) {
        i = (i + 1) & mask;
    }
    slots[i] = static_cast<std::uint32_t>(position + 1);
}

void Object::rebuildIndex(std::size_t expectedMembers) {
    // At most half full, so that probes stay short.
    std::size_t slots = 16;
    // Example: 9 expected members start at 16 slots, and 16 < 18 doubles that to 32.
    while (slots < 2 * expectedMembers) {
        slots *= 2;
    }
    index_ = std::make_unique<Index>(slots, 0);
    for (std::size_t i = 0; i < members_.size(); ++i) {
        indexMember(i);
    }
}

void Object::set(std::string key, Value value) {
    const std::size_t existing = positionOf(key);
    if (existing != members_.size()) {
        members_[existing].second = std::move(value);
        return;
    }
    // Slots hold position plus one in 32 bits, with 0 meaning empty, so every stored value must
    // fit below the 32-bit maximum.
    if (members_.size() >= std::numeric_limits<std::uint32_t>::max() - 1) {
        throw std::length_error("an object cannot hold that many members");
    }
    members_.emplace_back(std::move(key), std::move(value));
    // The new member joins the table while that keeps it at most half full. Otherwise, once past
    // the linear limit, the table is rebuilt, sized for the vector's capacity so that later
    // additions up to that capacity need no rebuild.
    if (index_ && 2 * members_.size() <= index_->size()) {
        indexMember(members_.size() - 1);
    } else if (members_.size() > kLinearSearchLimit) {
        rebuildIndex(std::max(members_.size(), members_.capacity()));
    }
}

void Object::reserve(std::size_t count) {
    members_.reserve(count);
    // Only enlarges the table; a smaller count keeps the current one.
    if (count > kLinearSearchLimit && (!index_ || 2 * count > index_->size())) {
        rebuildIndex(count);
    }
}

// Members are compared in order, so the same members set in another order make unequal objects;
// the table plays no part.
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
    // A value that fits int64 becomes the integer kind, so unsignedInteger(5) equals integer(5),
    // while 2^63 stays unsigned.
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

namespace {
// Each value is one node and each object member one more node plus its key's bytes; strings and
// data add their byte counts. Example: {"ab": "xyz"} gives three nodes and five text bytes.
void countTree(const Value& value, std::uint64_t& nodes, std::uint64_t& textBytes) {
    ++nodes;
    if (const auto* s = value.asString()) {
        textBytes += s->size();
    } else if (const auto* d = value.asData()) {
        textBytes += d->size();
    } else if (const auto* a = value.asArray()) {
        for (const auto& element : *a) {
            countTree(element, nodes, textBytes);
        }
    } else if (const auto* o = value.asObject()) {
        for (const auto& [key, member] : *o) {
            ++nodes;
            textBytes += key.size();
            countTree(member, nodes, textBytes);
        }
    }
}
}  // namespace

std::uint64_t estimatedBytes(const Value& value) {
    std::uint64_t nodes = 0;
    std::uint64_t textBytes = 0;
    countTree(value, nodes, textBytes);
    return valueTreeBytes(nodes, textBytes);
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
    // Reached only for a Kind outside the enumerators.
    return "an unknown value";
}

}  // namespace tolvane::base::coding
