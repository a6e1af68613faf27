/*
 * Each builder call encodes one object in the binary property list layout, appends it to body_,
 * records where it starts in offsets_ and returns its index as a Ref. Containers can therefore
 * reference only objects added before them, and any Ref may be used any number of times. value()
 * builds a whole tree through the same calls and consults three maps, so equal strings, integers
 * and reals are written once. finish() then frames everything: the version, the objects, a table
 * of 4-byte offsets and a 32-byte trailer naming the root. It changes no state, so it can be
 * called again after more objects are added.
 */
#pragma once

// Writes binary property lists object by object, so tests can make what a peer could send
// (one object referenced many times, millions of elements) quickly and without the writing
// library, which shares equal objects on its own and is slow on large trees.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/coding/Value.h"
#include "wire/Bytes.h"

namespace tolvane::wire::testing {

class PlistAssembler {
  public:
    using Ref = std::uint32_t;

    // 0x13 marks an 8-byte integer; put writes it big-endian, so negative values keep their two's
    // complement bits.
    Ref integer(std::int64_t v) {
        Bytes o = {0x13};
        put(o, static_cast<std::uint64_t>(v), 8);
        return add(o);
    }
    // The double's raw bit pattern is written big-endian after the 0x23 marker.
    Ref real(double v) {
        std::uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        Bytes o = {0x23};
        put(o, bits, 8);
        return add(o);
    }
    // A boolean is a single marker byte with no payload.
    Ref boolean(bool b) { return add({static_cast<std::uint8_t>(b ? 0x09 : 0x08)}); }
    Ref string(std::string_view s) {
        Bytes o = marker(0x50, s.size());
        o.insert(o.end(), s.begin(), s.end());
        return add(o);
    }
    Ref array(const std::vector<Ref>& refs) {
        Bytes o = marker(0xA0, refs.size());
        for (Ref r : refs)
            put(o, r, kRefSize);
        return add(o);
    }
    Ref dict(const std::vector<Ref>& keys, const std::vector<Ref>& values) {
        // The marker counts keys.size(); all key references come first, then the value references
        // in the same order.
        Bytes o = marker(0xD0, keys.size());
        for (Ref r : keys)
            put(o, r, kRefSize);
        for (Ref r : values)
            put(o, r, kRefSize);
        return add(o);
    }

    // A whole value tree, sharing equal strings and numbers as writers do.
    Ref value(const base::coding::Value& v) {
        using Kind = base::coding::Value::Kind;
        switch (v.kind()) {
            case Kind::null:
                // Null is written as the string "$null", which is not shared with an equal string.
                return string("$null");
            case Kind::boolean:
                return boolean(*v.asBool());
            case Kind::integer:
                // Integers are shared by their bit pattern, while unsigned values always get a new
                // object.
                return shared(numbers_, static_cast<std::uint64_t>(*v.asInteger()),
                              [&] { return integer(*v.asInteger()); });
            case Kind::unsignedInteger:
                return integer(static_cast<std::int64_t>(*v.asUnsigned()));
            case Kind::real: {
                std::uint64_t bits;
                std::memcpy(&bits, v.asReal(), sizeof bits);
                // Reals are keyed by their bits, so 0.0 and -0.0 stay separate objects.
                return shared(reals_, bits, [&] { return real(*v.asReal()); });
            }
            case Kind::string:
                return sharedString(*v.asString());
            case Kind::data:
            // Data and dates leave the switch and are written as the string "unsupported".
            case Kind::date:
                break;
            case Kind::array: {
                std::vector<Ref> refs;
                for (const auto& e : *v.asArray())
                    refs.push_back(value(e));
                return array(refs);
            }
            case Kind::object: {
                std::vector<Ref> keys, values;
                for (const auto& [k, e] : *v.asObject()) {
                    // Keys go through the same string map as string values, so a key equal to a
                    // string value shares its object.
                    keys.push_back(sharedString(k));
                    values.push_back(value(e));
                }
                return dict(keys, values);
            }
        }
        return string("unsupported");
    }

    // The list with `root` at its top, without the leading "bplist" (as the protocol sends it).
    Bytes finish(Ref root) const {
        // "00" is the version; the "bplist" before it is left out.
        Bytes out = {'0', '0'};
        out.reserve(2 + body_.size() + 8 * offsets_.size() + 32);
        out.insert(out.end(), body_.begin(), body_.end());
        // This is the table's offset in the full list: out.size() counts "00" plus the body, and
        // the 6 bytes of "bplist" come before that. A 10-byte body puts the table at 18.
        const std::uint64_t table = out.size() + 6;
        for (auto off : offsets_)
            put(out, off + 8, 4);  // after "bplist00"
        // Six unused zero bytes start the 32-byte trailer, followed by two size bytes and three
        // 8-byte fields.
        Bytes trailer(6, 0);
        trailer.push_back(4);         // offset size
        trailer.push_back(kRefSize);  // reference size
        put(trailer, offsets_.size(), 8);
        put(trailer, root, 8);
        put(trailer, table, 8);
        out.insert(out.end(), trailer.begin(), trailer.end());
        return out;
    }

  private:
    // References take 4 bytes, the width of Ref and of the reference size stated in the trailer.
    static constexpr std::size_t kRefSize = 4;

    static void put(Bytes& o, std::uint64_t v, std::size_t n) {
        for (std::size_t i = n; i-- > 0;)
            o.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    static Bytes marker(std::uint8_t kind, std::size_t count) {
        // Counts below 15 fit in the marker's low nibble. Otherwise 0x0F follows the kind and an
        // 8-byte integer object holds the count: 20 array elements give 0xAF, 0x13, then 20 in 8
        // bytes.
        if (count < 15)
            return {static_cast<std::uint8_t>(kind | count)};
        Bytes o = {static_cast<std::uint8_t>(kind | 0x0F), 0x13};
        put(o, count, 8);
        return o;
    }
    Ref add(const Bytes& o) {
        offsets_.push_back(body_.size());
        body_.insert(body_.end(), o.begin(), o.end());
        // A Ref is the object's position in offsets_, which is also its slot in the offset table.
        return static_cast<Ref>(offsets_.size() - 1);
    }

    template <class Key, class Make>
    Ref shared(std::unordered_map<Key, Ref>& made, const Key& key, Make make) {
        // An equal key already written returns its earlier object instead of adding a copy.
        if (auto it = made.find(key); it != made.end())
            return it->second;
        const Ref r = make();
        made.emplace(key, r);
        return r;
    }
    Ref sharedString(const std::string& s) {
        return shared(strings_, s, [&] { return string(s); });
    }

    // One map per kind, so a string, an integer and a real never share an object with each other.
    std::unordered_map<std::string, Ref> strings_;
    std::unordered_map<std::uint64_t, Ref> numbers_;
    std::unordered_map<std::uint64_t, Ref> reals_;
    Bytes body_;                          // the objects, one after another
    std::vector<std::uint64_t> offsets_;  // where each starts in body_
};

}  // namespace tolvane::wire::testing
