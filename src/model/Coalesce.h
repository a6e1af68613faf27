#pragma once

#include <concepts>
#include <map>
#include <optional>

#include "base/Ordered.h"

namespace tolvane::model {

// Merging a newer partial record into a held one. A record type provides
//   void coalesce(const Record& newer);   // present fields of `newer` win, absent ones keep
//   void normalize();                     // clean-up run before a change is announced
// and is default-constructible to its empty record (every field absent). The free functions
// below are the building blocks the records compose their rules from.

// Records: anything with a member merge.
template <class T>
concept MemberCoalescable = requires(T& current, const T& newer) {
    current.coalesce(newer);
};

inline void coalesce(bool& current, const bool& newer) {
    current = newer;
}

template <MemberCoalescable T>
void coalesce(T& current, const T& newer);

template <class T>
void coalesce(std::optional<T>& current, const std::optional<T>& newer);

template <class K, class V, class C, class A>
void coalesce(std::map<K, V, C, A>& current, const std::map<K, V, C, A>& newer);

template <class K, class V, class H, class E>
void coalesce(base::OrderedMap<K, V, H, E>& current, const base::OrderedMap<K, V, H, E>& newer);

template <class T>
concept Coalescable = requires(T& current, const T& newer) {
    coalesce(current, newer);
};

template <class T>
concept Cleanable = requires(T& record) {
    record.normalize();
};

template <class T>
concept EmptyInitializable = std::default_initializable<T>;

template <class T>
concept StateRecord = Coalescable<T> && Cleanable<T> && EmptyInitializable<T>;

template <MemberCoalescable T>
void coalesce(T& current, const T& newer) {
    current.coalesce(newer);
}

// Newer absent: the held value stays. Held absent: the newer value is taken as it is. Both
// present: the wrapped values merge by their own rule.
template <class T>
void coalesce(std::optional<T>& current, const std::optional<T>& newer) {
    static_assert(Coalescable<T>, "optional merge needs a coalescable element");
    if (!newer) {
        return;
    }
    if (!current) {
        current = newer;
        return;
    }
    coalesce(*current, *newer);
}

// Every newer entry is inserted or merged into the held entry under its key; entries only in
// the held table stay, so a merge never removes anything.
template <class K, class V, class C, class A>
void coalesce(std::map<K, V, C, A>& current, const std::map<K, V, C, A>& newer) {
    for (const auto& [key, value] : newer) {
        auto it = current.find(key);
        if (it == current.end()) {
            current.emplace(key, value);
        } else {
            coalesce(it->second, value);
        }
    }
}

template <class K, class V, class H, class E>
void coalesce(base::OrderedMap<K, V, H, E>& current, const base::OrderedMap<K, V, H, E>& newer) {
    for (const auto& [key, value] : newer) {
        auto it = current.find(key);
        if (it == current.end()) {
            current.emplace(key, value);
        } else {
            coalesce(it.value(), value);
        }
    }
}

// A plain setting (text, number, enumeration, list): the newer value replaces the held one
// whole when present.
template <class T>
void replaceIfPresent(std::optional<T>& current, const std::optional<T>& newer) {
    if (newer) {
        current = newer;
    }
}

}  // namespace tolvane::model
