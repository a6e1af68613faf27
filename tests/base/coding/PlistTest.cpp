/*
 * Exercises the binary property-list reader and writer, using values from writeBinaryPlist or
 * hand-built by assemble, array and asciiString. Tests check round trips and member order, writes
 * refused with a key path, and integer sizes. They also check that hostile or malformed structures
 * give errors, and that corrupted bytes are refused or yield a value the writers can take.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "base/coding/Coder.h"
#include "base/coding/Json.h"
#include "base/coding/Plist.h"

namespace tolvane::base::coding {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Assembles a binary property list from hand-made objects, so tests can build lists that no
// writer would: cycles, shared references, bad offsets, odd integer sizes.
Bytes assemble(const std::vector<Bytes>& objects, std::uint64_t root = 0) {
    // Layout built here: the magic header, the objects back to back, an offset table of 4-byte
    // big-endian positions, then a 32-byte trailer.
    Bytes out = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    std::vector<std::uint64_t> offsets;
    for (const auto& o : objects) {
        offsets.push_back(out.size());
        out.insert(out.end(), o.begin(), o.end());
    }
    const std::uint64_t table = out.size();
    for (auto off : offsets) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            out.push_back(static_cast<std::uint8_t>(off >> shift));
        }
    }
    // Offset size sits at byte 6 and reference size at byte 7. Big-endian 64-bit object count,
    // root index and table position follow at bytes 8, 16 and 24. Root is not checked against the
    // count, so tests can point it anywhere.
    Bytes trailer(32, 0);
    trailer[6] = 4;  // offset size
    trailer[7] = 2;  // reference size
    auto put64 = [&](std::size_t at, std::uint64_t v) {
        for (int i = 0; i < 8; ++i) {
            trailer[at + i] = static_cast<std::uint8_t>(v >> (56 - 8 * i));
        }
    };
    put64(8, objects.size());
    put64(16, root);
    put64(24, table);
    out.insert(out.end(), trailer.begin(), trailer.end());
    return out;
}

// References are 2-byte big-endian to match the trailer's reference size. A count under 15 sits in
// the marker's low four bits; otherwise a 2-byte integer count follows the marker. For example,
// array({1}) gives A1 00 01.
Bytes array(std::vector<std::uint16_t> refs) {
    Bytes o;
    if (refs.size() < 15) {
        o.push_back(static_cast<std::uint8_t>(0xA0 | refs.size()));
    } else {
        o = {0xAF, 0x11, static_cast<std::uint8_t>(refs.size() >> 8),
             static_cast<std::uint8_t>(refs.size())};
    }
    for (auto r : refs) {
        o.push_back(static_cast<std::uint8_t>(r >> 8));
        o.push_back(static_cast<std::uint8_t>(r));
    }
    return o;
}

Bytes asciiString(const std::string& s) {
    Bytes o;
    // The length is ORed into the low four bits, so only short strings are encoded correctly here.
    o.push_back(static_cast<std::uint8_t>(0x50 | s.size()));
    for (char c : s) {
        o.push_back(static_cast<std::uint8_t>(c));
    }
    return o;
}

// One value holding every kind the tests round-trip, with integer extremes and unsorted keys so
// that any reordering would show.
Value sampleValue() {
    Object inner;
    inner.set("b", Value::real(2.5));
    inner.set("a", Value::integer(-1));
    Object o;
    o.set("z", Value::integer(1));
    o.set("list",
          Value::array({Value::boolean(true), Value::null(),
                        Value::string("x \xc3\xa9 \xe2\x82\xac"), Value::integer(INT64_MIN),
                        Value::integer(INT64_MAX), Value::integer(300), Value::integer(70000)}));
    o.set("m", Value::object(inner));
    o.set("bytes", Value::data({0, 1, 2, 255}));
    o.set("empty", Value::object());
    return Value::object(o);
}

TEST(Plist, RoundTripsEveryKindAndKeepsMemberOrder) {
    const Value v = sampleValue();
    auto bytes = writeBinaryPlist(v);
    ASSERT_TRUE(bytes.ok()) << bytes.error().description();
    ASSERT_GE(bytes->size(), 8u);
    EXPECT_EQ(std::string(bytes->begin(), bytes->begin() + 8), "bplist00");

    auto parsed = parseBinaryPlist(*bytes);
    ASSERT_TRUE(parsed.ok()) << parsed.error().description();
    EXPECT_EQ(*parsed, v);

    // The control protocol carries the list without its first six bytes.
    Bytes wire(bytes->begin() + 6, bytes->end());
    auto fromWire = parseBinaryPlist(wire);
    ASSERT_TRUE(fromWire.ok()) << fromWire.error().description();
    EXPECT_EQ(*fromWire, v);
}

TEST(Plist, WritingRefusesWhatTheFormatOrLibraryCannotCarry) {
    struct Case {
        Value value;
        const char* path;
    };
    auto inObject = [](const char* key, Value v) {
        Object o;
        o.set("ok", Value::integer(1));
        o.set(key, Value::array({Value::integer(0), std::move(v)}));
        return Value::object(o);
    };
    // Each bad value sits at index 1 under its key, so the expected path is the key plus [1]. An
    // unsigned value above INT64_MAX is refused here, even though parsing can produce one.
    const Case cases[] = {
        {inObject("nan", Value::real(std::nan(""))), "nan[1]"},
        {inObject("inf", Value::real(-std::numeric_limits<double>::infinity())), "inf[1]"},
        {inObject("nul", Value::string(std::string("a\0b", 3))), "nul[1]"},
        {inObject("utf", Value::string("\xe2\x82")), "utf[1]"},
        {inObject("big", Value::unsignedInteger(UINT64_MAX)), "big[1]"},
    };
    for (const auto& c : cases) {
        auto bytes = writeBinaryPlist(c.value);
        ASSERT_FALSE(bytes.ok()) << c.path;
        EXPECT_EQ(bytes.error().path, c.path);
    }
}

TEST(Plist, NonFiniteRealsParseButFailARecordRead) {
    Bytes nanReal = {0x23, 0x7F, 0xF8, 0, 0, 0, 0, 0, 0};
    // Object 0 is a one-element array referencing object 1, the NaN real. Parsing keeps it, and
    // only decoding into doubles fails, naming element [0].
    auto parsed = parseBinaryPlist(assemble({array({1}), nanReal}));
    ASSERT_TRUE(parsed.ok()) << parsed.error().description();
    auto numbers = decode<std::vector<double>>(*parsed);
    ASSERT_FALSE(numbers.ok());
    EXPECT_EQ(numbers.error().path, "[0]");
}

TEST(Plist, IntegersOfEveryStoredSize) {
    // Marker 0x13 stores an 8-byte big-endian integer read as two's complement, so all FF bytes
    // with a final FE give -2.
    const Bytes negative = {0x13, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE};
    auto neg = parseBinaryPlist(assemble({negative}));
    ASSERT_TRUE(neg.ok()) << neg.error().description();
    EXPECT_EQ(*neg, Value::integer(-2));

    // Marker 0x14 stores 16 bytes. With the upper eight zero the value is UINT64_MAX, which only
    // the unsigned kind holds, so decoding to int64 fails.
    Bytes large = {0x14, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    auto big = parseBinaryPlist(assemble({large}));
    ASSERT_TRUE(big.ok()) << big.error().description();
    EXPECT_EQ(*big, Value::unsignedInteger(UINT64_MAX));
    EXPECT_FALSE(decode<std::int64_t>(*big).ok());

    Bytes beyond = large;
    beyond[1] = 1;  // above 64 bits
    EXPECT_FALSE(parseBinaryPlist(assemble({beyond})).ok());
}

TEST(Plist, HostileStructuresAreRefused) {
    struct Case {
        const char* what;
        Bytes bytes;
    };
    std::vector<Case> cases;
    // The first two cases loop back on themselves and the next two name objects that do not exist;
    // each must be refused rather than followed.
    cases.push_back({"self reference", assemble({array({0})})});
    cases.push_back({"cycle of two", assemble({array({1}), array({0})})});
    cases.push_back({"reference out of bounds", assemble({array({5})})});
    cases.push_back({"root out of bounds", assemble({asciiString("a")}, 3)});
    {
        // 300 arrays each holding the next.
        std::vector<Bytes> deep;
        for (std::uint16_t i = 0; i < 300; ++i) {
            deep.push_back(i + 1 < 300 ? array({static_cast<std::uint16_t>(i + 1)}) : array({}));
        }
        // A chain 300 arrays deep is refused though every reference is valid, so nesting depth is
        // bounded below that.
        cases.push_back({"deep nesting", assemble(deep)});
    }
    {
        // 40 levels, each referencing the level below twice: 2^40 nodes once expanded.
        std::vector<Bytes> laughs;
        for (std::uint16_t i = 0; i < 40; ++i) {
            laughs.push_back(i + 1 < 40 ? array({static_cast<std::uint16_t>(i + 1),
                                                 static_cast<std::uint16_t>(i + 1)})
                                        : asciiString("lol"));
        }
        // Every object is small and there is no cycle, yet this list must be refused. The
        // three-way sharing checked at the end must still parse.
        cases.push_back({"shared references expanding", assemble(laughs)});
    }
    {
        // 0xD1 is a one-pair dictionary. Its key reference 1 and value reference 2 both point at
        // one-byte integers marked 0x10.
        Bytes dict = {0xD1, 0, 1, 0, 2};  // key is a number
        cases.push_back({"non-string key", assemble({dict, {0x10, 1}, {0x10, 2}})});
    }
    {
        Bytes s = asciiString("abc");
        s[0] = 0x5E;  // claims 14 characters
        cases.push_back({"string past its end", assemble({s})});
    }
    {
        // The library aborts on a key whose stored length disagrees with its C string.
        Bytes dict = {0xD1, 0, 1, 0, 2};
        // 0x62 is a UTF-16 string of two units: 'a' then a zero unit.
        Bytes key = {0x62, 0, 'a', 0, 0};
        cases.push_back({"NUL in a UTF-16 key", assemble({dict, key, {0x10, 2}})});
        Bytes asciiKey = {0x53, 'a', 0, 'b'};
        cases.push_back({"NUL in a key", assemble({dict, asciiKey, {0x10, 2}})});
        Bytes utf16 = {0x62, 0, 'a', 0, 0};
        cases.push_back({"NUL in a UTF-16 string", assemble({array({1}), utf16})});
        cases.push_back({"NUL in a string", assemble({array({1}), {0x52, 'a', 0}})});
    }
    // Sets and UIDs have no Value kind, so they must be rejected.
    cases.push_back({"set", assemble({{0xC0}})});
    cases.push_back({"uid", assemble({{0x80, 1}})});
    cases.push_back({"empty", {}});
    cases.push_back({"magic only", {'b', 'p', 'l', 'i', 's', 't'}});
    cases.push_back({"json text", {'{', '}'}});
    for (const auto& c : cases) {
        auto parsed = parseBinaryPlist(c.bytes);
        EXPECT_FALSE(parsed.ok()) << c.what;
    }

    // A shared object that is legitimately referenced a few times is fine.
    auto shared = parseBinaryPlist(assemble({array({1, 1, 1}), asciiString("s")}));
    ASSERT_TRUE(shared.ok());
    EXPECT_EQ(*shared, Value::array({Value::string("s"), Value::string("s"), Value::string("s")}));
}

TEST(Plist, CorruptedBytesNeverCrash) {
    auto good = writeBinaryPlist(sampleValue());
    ASSERT_TRUE(good.ok());
    std::mt19937 rng(12345);
    for (int round = 0; round < 3000; ++round) {
        Bytes b = *good;
        const int flips = 1 + static_cast<int>(rng() % 4);
        for (int i = 0; i < flips; ++i) {
            // One to four random positions get random bytes. Every seventh round also cuts the
            // list to a random shorter length, possibly zero.
            b[rng() % b.size()] = static_cast<std::uint8_t>(rng());
        }
        if (round % 7 == 0) {
            b.resize(rng() % b.size());
        }
        auto parsed = parseBinaryPlist(b);
        // The writers' results are ignored; only that the calls return matters.
        if (parsed.ok()) {
            // Whatever came out must be writable again or refused cleanly.
            (void)writeJson(*parsed);
            (void)writeBinaryPlist(*parsed);
        }
    }
}

}  // namespace
}  // namespace tolvane::base::coding
