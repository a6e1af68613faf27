#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <tsl/ordered_map.h>
#include <tsl/ordered_set.h>

namespace tolvane::base {

// Hash containers that iterate in insertion order. Show records list layers and items in the
// order the controller gave them, and that order must survive decoding, merging and encoding.
// Equality of two of them compares the elements in order, so the same members in another order
// are unequal. Erasing is linear (the order is kept by shifting), which suits the small tables
// of a show.
//
// The elements live in a vector: a show has a table of base layers in every slide, mostly
// empty or of one entry, and the library's default deque takes more than half a kilobyte even
// empty. As with any vector, adding an element may move the others: hold keys, not references,
// across an insertion.
template <class Key, class T, class Hash = std::hash<Key>, class KeyEqual = std::equal_to<Key>>
using OrderedMap = tsl::ordered_map<Key, T, Hash, KeyEqual, std::allocator<std::pair<Key, T>>,
                                    std::vector<std::pair<Key, T>>>;

template <class Key, class Hash = std::hash<Key>, class KeyEqual = std::equal_to<Key>>
using OrderedSet = tsl::ordered_set<Key, Hash, KeyEqual, std::allocator<Key>, std::vector<Key>>;

}  // namespace tolvane::base
