#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/Ordered.h"
#include "base/coding/Coder.h"
#include "base/coding/DocumentOutline.h"

namespace tolvane::base::coding {

namespace detail {
// What a record type is at the top of a document: a list of elements, a table keyed by text,
// or something whose cost its outline does not show.
template <class T>
struct TopLevelShape {
    static constexpr bool list = false;
    static constexpr bool table = false;
};
template <class E>
struct TopLevelShape<std::vector<E>> {
    static constexpr bool list = true;
    static constexpr bool table = false;
    using Element = E;
};
template <class E, class H, class Q>
struct TopLevelShape<OrderedSet<E, H, Q>> : TopLevelShape<std::vector<E>> {};
template <class E, class C, class A>
struct TopLevelShape<std::map<std::string, E, C, A>> {
    static constexpr bool list = false;
    static constexpr bool table = true;
    using Element = E;
};
template <class E, class H, class Q>
struct TopLevelShape<OrderedMap<std::string, E, H, Q>> : TopLevelShape<std::map<std::string, E>> {};
}  // namespace detail

// The error decoding a tree of this outline into a T within `maxRecordBytes` would give at
// its top level, before reading any element: a list or table with more elements than the
// budget can pay for. None when the outline leaves the records possible. A table's error
// names no key, which the outline does not hold.
template <class T>
std::optional<CodingError> refuseRecordsFromOutline(const DocumentOutline& outline,
                                                    std::uint64_t maxRecordBytes) {
    using Shape = detail::TopLevelShape<T>;
    Decoder d(maxRecordBytes);
    if (!d.spend(sizeof(T) + kDecodedElementOverhead)) {
        return d.takeError();
    }
    if constexpr (Shape::list) {
        if (outline.topLevel == Value::Kind::array &&
            !affordsList<typename Shape::Element>(outline.topLevelElements, d)) {
            return d.takeError();
        }
    } else if constexpr (Shape::table) {
        if (outline.topLevel == Value::Kind::object &&
            outline.topLevelElements > affordableElements<typename Shape::Element>(d)) {
            d.spend(std::numeric_limits<std::size_t>::max());
            return d.takeError();
        }
    }
    return std::nullopt;
}

}  // namespace tolvane::base::coding
