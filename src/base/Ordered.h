#pragma once

#include <functional>

#include <tsl/ordered_map.h>
#include <tsl/ordered_set.h>

namespace tolvane::base {

// Hash containers that iterate in insertion order. Show records list layers and items in the
// order the controller gave them, and that order must survive decoding, merging and encoding.
// Equality of two of them compares the elements in order, so the same members in another order
// are unequal. Erasing is linear (the order is kept by shifting), which suits the small tables
// of a show.
template <class Key, class T, class Hash = std::hash<Key>, class KeyEqual = std::equal_to<Key>>
using OrderedMap = tsl::ordered_map<Key, T, Hash, KeyEqual>;

template <class Key, class Hash = std::hash<Key>, class KeyEqual = std::equal_to<Key>>
using OrderedSet = tsl::ordered_set<Key, Hash, KeyEqual>;

}  // namespace tolvane::base
