/*
 * Reads and writes binary property lists as Value trees. Parsing puts back a missing "bplist"
 * prefix, lets checkBinaryPlist validate the bytes and return a layout and sometimes an outline,
 * gives the caller's check a chance to refuse from that outline, and only then has Reader walk the
 * objects from the root straight off the bytes. Writing goes through Writer, which builds a
 * libplist node tree and reports the first value it cannot write by its key path, through an
 * exception caught at the entry point; libplist then turns the tree into bytes. In both directions
 * null travels as the string "$null", so a real string "$null" reads back as null.
 */
#include "base/coding/Plist.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include <plist/plist.h>

#include "base/coding/BinaryPlistCheck.h"

namespace tolvane::base::coding {

namespace {

constexpr std::string_view kMagic = "bplist";
// Written in place of a null value and read back as null, since the format is given no null of its
// own here.
constexpr std::string_view kNullMarker = "$null";

// Lets a unique_ptr own a libplist node, so a half-built container is freed if writing it throws.
struct PlistDeleter {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

// Folds n bytes, most significant first, into one number: bytes 01 02 give 0x0102. The callers
// only pass n of 1, 2, 4 or 8, so nothing overflows.
std::uint64_t readBigEndian(const std::uint8_t* p, std::size_t n) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) {
        v = (v << 8) | p[i];
    }
    return v;
}

// Encodes one code point as UTF-8 of one to four bytes; callers pass only values that are not
// surrogates, with any lone half already replaced by U+FFFD.
void appendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Builds the value tree straight from the bytes, which checkBinaryPlist has already found
// sound: every offset, count and reference lies inside the list, references form no cycle,
// the depth is bounded, dictionary keys are strings and the expanded tree fits the budget.
// Containers are read in one pass over their references, so the time is linear in what is
// built, and each container is given exactly the room its checked count needs.
class Reader {
  public:
    Reader(const std::uint8_t* bytes, const BinaryPlistLayout& layout)
        : b_(bytes), layout_(layout) {}

    Value readRoot() { return read(layout_.rootObject); }

  private:
    struct Located {
        std::uint8_t type;
        std::uint8_t low;
        std::uint64_t pos;  // just past the marker
    };

    // Reads the object's entry in the offset table, then splits the marker byte at that offset
    // into its high nibble (kind) and low nibble (size or count).
    Located locate(std::uint64_t object) const {
        const std::uint64_t pos = readBigEndian(
            b_ + layout_.offsetTable + object * layout_.offsetSize, layout_.offsetSize);
        return {static_cast<std::uint8_t>(b_[pos] >> 4), static_cast<std::uint8_t>(b_[pos] & 0x0F),
                pos + 1};
    }

    // The count after a marker; `pos` moves past it.
    std::uint64_t count(std::uint8_t low, std::uint64_t& pos) const {
        // A low nibble below 0x0F is the count itself; 0x0F means an integer object follows, whose
        // own low nibble is the base-two log of its width, so a following 0x11 says the count is
        // in the next two bytes.
        if (low != 0x0F) {
            return low;
        }
        const std::size_t n = std::size_t{1} << (b_[pos] & 0x0F);
        const std::uint64_t c = readBigEndian(b_ + pos + 1, n);
        pos += 1 + n;
        return c;
    }

    // The i-th reference in a run of references starting at `at`, each refSize bytes wide.
    std::uint64_t reference(std::uint64_t at, std::uint64_t i) const {
        return readBigEndian(b_ + at + i * layout_.refSize, layout_.refSize);
    }

    // Kind 0x5 holds one byte per character and is copied as it is; otherwise the count is in
    // 16-bit units read big-endian and turned into UTF-8.
    std::string text(const Located& o) const {
        std::uint64_t pos = o.pos;
        const std::uint64_t n = count(o.low, pos);
        const char* p = reinterpret_cast<const char*>(b_ + pos);
        if (o.type == 0x5) {
            return std::string(p, n);
        }
        std::string out;
        out.reserve(n);
        for (std::uint64_t i = 0; i < n; ++i) {
            std::uint32_t unit = static_cast<std::uint32_t>(readBigEndian(b_ + pos + 2 * i, 2));
            // A high surrogate followed by a low one combines into one code point: 0xD801 then
            // 0xDC37 gives 0x10000 + (1 << 10) + 0x37 = 0x10437. A high surrogate at the very end
            // falls through to the replacement below.
            if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < n) {
                const auto low = static_cast<std::uint32_t>(readBigEndian(b_ + pos + 2 * i + 2, 2));
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                    ++i;
                    continue;
                }
            }
            if (unit >= 0xD800 && unit <= 0xDFFF) {
                unit = 0xFFFD;  // half of a pair
            }
            appendUtf8(out, unit);
        }
        return out;
    }

    // Recurses for each container member; the depth and the total size were bounded by the check,
    // so the recursion and the allocations stay within the budget.
    Value read(std::uint64_t object) {
        const Located o = locate(object);
        const std::uint8_t* p = b_ + o.pos;
        switch (o.type) {
            case 0x0:
                return Value::boolean(o.low == 0x9);
            case 0x1: {
                // The low nibble is the base-two log of the width: 0 to 3 give 1, 2, 4 or 8 bytes,
                // and 4 gives the 16-byte form.
                const std::size_t n = std::size_t{1} << o.low;
                if (n == 16) {
                    // The check has made sure the upper half is zero.
                    return Value::unsignedInteger(readBigEndian(p + 8, 8));
                }
                // Eight bytes are signed; fewer are unsigned.
                return Value::integer(static_cast<std::int64_t>(readBigEndian(p, n)));
            }
            case 0x2: {
                // A low nibble of 2 marks a four-byte float, widened to double; any other size the
                // check admits is read as an eight-byte double.
                if (o.low == 2) {
                    const auto bits = static_cast<std::uint32_t>(readBigEndian(p, 4));
                    float f;
                    std::memcpy(&f, &bits, sizeof f);
                    return Value::real(f);
                }
                const std::uint64_t bits = readBigEndian(p, 8);
                double d;
                std::memcpy(&d, &bits, sizeof d);
                return Value::real(d);
            }
            // The eight bytes are a double counting seconds from the format's reference date, kept
            // as they are.
            case 0x3: {
                const std::uint64_t bits = readBigEndian(p, 8);
                double seconds;
                std::memcpy(&seconds, &bits, sizeof seconds);
                return Value::date(Date{seconds});
            }
            case 0x4: {
                std::uint64_t pos = o.pos;
                const std::uint64_t n = count(o.low, pos);
                return Value::data(Data(b_ + pos, b_ + pos + n));
            }
            case 0x5:
            case 0x6: {
                std::string s = text(o);
                if (s == kNullMarker) {
                    return Value::null();
                }
                return Value::string(std::move(s));
            }
            case 0xA: {
                std::uint64_t pos = o.pos;
                const std::uint64_t n = count(o.low, pos);
                Array a;
                a.reserve(n);
                for (std::uint64_t i = 0; i < n; ++i) {
                    a.push_back(read(reference(pos, i)));
                }
                return Value::array(std::move(a));
            }
            default: {  // 0xD, the only other kind the check lets through
                std::uint64_t pos = o.pos;
                const std::uint64_t n = count(o.low, pos);
                Object dict;
                dict.reserve(n);
                for (std::uint64_t i = 0; i < n; ++i) {
                    // A dictionary holds n key references followed by n value references, so the
                    // value paired with key i sits at reference n + i; the check has made each key
                    // a string object.
                    dict.set(text(locate(reference(pos, i))), read(reference(pos, n + i)));
                }
                return Value::object(std::move(dict));
            }
        }
    }

    const std::uint8_t* b_;
    BinaryPlistLayout layout_;
};

// Accepts only well-formed UTF-8: after the lead byte gives the length, the continuation bytes are
// checked and the assembled code point must be neither overlong, a surrogate nor beyond U+10FFFF.
bool isValidUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t n = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            n = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            n = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // With n continuation bytes the last one is at i + n, so that index must lie inside the
        // text.
        if (i + n >= s.size()) {
            return false;  // the sequence runs past the end
        }
        for (std::size_t k = 1; k <= n; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) {
                return false;
            }
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Indexed by the continuation count; for example C0 80 assembles 0, below the two-byte
        // minimum 0x80, and is refused as overlong.
        const std::uint32_t minimum[] = {0, 0x80, 0x800, 0x10000};
        if (cp < minimum[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        i += n + 1;
    }
    return true;
}

struct PlistWriteFailure {
    CodingError error;
};

class Writer {
  public:
    plist_t write(const Value& v) {
        switch (v.kind()) {
            case Value::Kind::null:
                return checked(plist_new_string(std::string(kNullMarker).c_str()));
            case Value::Kind::boolean:
                return checked(plist_new_bool(*v.asBool() ? 1 : 0));
            case Value::Kind::integer:
                // Stored as 64 bits; the library writes values with the top bit set in 8 bytes,
                // which readers take as the negative number.
                return checked(plist_new_uint(static_cast<std::uint64_t>(*v.asInteger())));
            // Every unsigned value reaches this case and is refused, whatever its size.
            case Value::Kind::unsignedInteger:
                fail("an integer above the signed 64-bit range cannot be written");
            case Value::Kind::real: {
                const double x = *v.asReal();
                if (!std::isfinite(x)) {
                    fail("a number that is not finite cannot be encoded");
                }
                return checked(plist_new_real(x));
            }
            case Value::Kind::string:
                return checked(plist_new_string(checkedText(*v.asString()).c_str()));
            case Value::Kind::data: {
                const Data& d = *v.asData();
                return checked(plist_new_data(reinterpret_cast<const char*>(d.data()), d.size()));
            }
            case Value::Kind::date: {
                const double s = v.asDate()->secondsSinceReference;
                // libplist takes whole seconds and microseconds as 32-bit integers, so the seconds
                // must fit that range.
                if (!std::isfinite(s) || std::fabs(s) >= 2147483647.0) {
                    fail("a date out of range cannot be written");
                }
                // The fraction is measured up from the floor, so it is never negative: -1.25
                // becomes -2 seconds and 750000 microseconds.
                const double whole = std::floor(s);
                return checked(plist_new_date(static_cast<std::int32_t>(whole),
                                              static_cast<std::int32_t>((s - whole) * 1e6)));
            }
            case Value::Kind::array: {
                PlistPtr array(checked(plist_new_array()));
                const Array& a = *v.asArray();
                for (std::size_t i = 0; i < a.size(); ++i) {
                    // The path grows for the member and is cut back after it, so a failure deep in
                    // the tree names the full route, such as "show.cues[3].name".
                    const auto mark = path_.size();
                    path_ += "[" + std::to_string(i) + "]";
                    plist_array_append_item(array.get(), write(a[i]));
                    path_.resize(mark);
                }
                return array.release();
            }
            case Value::Kind::object: {
                PlistPtr dict(checked(plist_new_dict()));
                for (const auto& [key, member] : *v.asObject()) {
                    const auto mark = path_.size();
                    // A key at the top level takes no leading dot; an array index joins without
                    // one as well.
                    path_ += path_.empty() ? key : "." + key;
                    const std::string& k = checkedText(key);
                    plist_dict_set_item(dict.get(), k.c_str(), write(member));
                    path_.resize(mark);
                }
                return dict.release();
            }
        }
        fail("an unknown value cannot be written");
    }

  private:
    // Thrown through the recursion and caught only in writeBinaryPlist, which turns it into the
    // returned error carrying the path.
    [[noreturn]] void fail(std::string reason) { throw PlistWriteFailure{{path_, std::move(reason)}}; }

    // A null node from the library is turned into a failure rather than being handed on to a
    // container.
    plist_t checked(plist_t node) {
        if (!node) {
            fail("the property list library could not make a value");
        }
        return node;
    }

    // The library takes C strings and converts UTF-8 itself: a NUL would cut the text short
    // and a malformed sequence would be read past its end.
    const std::string& checkedText(const std::string& s) {
        if (s.find('\0') != std::string::npos) {
            fail("a string holding a NUL character cannot be written");
        }
        if (!isValidUtf8(s)) {
            fail("a string that is not valid UTF-8 cannot be written");
        }
        return s;
    }

    std::string path_;
};

}  // namespace

Result<Value> parseBinaryPlist(const std::uint8_t* bytes, std::size_t size,
                               const DocumentBudget& budget, const OutlineCheck& check) try {
    // Input without the prefix, or shorter than it, is copied behind a fresh one; input that
    // already starts with it is checked as it stands.
    if (!bytes) {
        return CodingError{"", "no property list data"};
    }
    // The control protocol drops the leading "bplist"; put it back.
    std::vector<std::uint8_t> whole;
    const std::uint8_t* data = bytes;
    std::size_t length = size;
    if (size < kMagic.size() || std::memcmp(bytes, kMagic.data(), kMagic.size()) != 0) {
        whole.reserve(size + kMagic.size());
        whole.insert(whole.end(), kMagic.begin(), kMagic.end());
        whole.insert(whole.end(), bytes, bytes + size);
        data = whole.data();
        length = whole.size();
    }

    const BinaryPlistCheckResult checked =
        checkBinaryPlist(data, length, BinaryPlistLimits::of(budget));
    if (checked.refusal) {
        return CodingError{"", *checked.refusal};
    }
    // The outline is only offered to the caller's check when checkBinaryPlist produced one; the
    // check's reason, if any, becomes the result before any tree is built.
    if (check && checked.outline) {
        if (auto refusal = check(*checked.outline)) {
            return std::move(*refusal);
        }
    }
    // Reader relies entirely on the checked layout; handing it unchecked bytes would let it read
    // out of bounds.
    return Reader(data, checked.layout).readRoot();
} catch (const std::bad_alloc&) {
    return CodingError{"", "the property list is too large to read"};
}

Result<std::vector<std::uint8_t>> writeBinaryPlist(const Value& value) {
    PlistPtr root;
    try {
        // The root is owned by PlistPtr from here on, so the node tree is freed on every return
        // below.
        root.reset(Writer().write(value));
    } catch (const PlistWriteFailure& f) {
        return f.error;
    } catch (const std::exception& e) {
        return CodingError{"", std::string("the value cannot be written: ") + e.what()};
    }
    char* out = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(root.get(), &out, &length);
    // An empty or missing buffer from libplist is reported as a failure, and a buffer it did
    // return is freed even then.
    if (!out || length == 0) {
        if (out) {
            plist_to_bin_free(out);
        }
        return CodingError{"", "the property list library could not write the value"};
    }
    std::vector<std::uint8_t> bytes(reinterpret_cast<std::uint8_t*>(out),
                                    reinterpret_cast<std::uint8_t*>(out) + length);
    plist_to_bin_free(out);
    return bytes;
}

}  // namespace tolvane::base::coding
