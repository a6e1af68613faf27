#include "base/coding/Plist.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include <plist/plist.h>

#include "base/coding/BinaryPlistCheck.h"
#include "base/coding/Json.h"

namespace tolvane::base::coding {

namespace {

constexpr std::string_view kMagic = "bplist";
constexpr std::string_view kNullMarker = "$null";

struct PlistDeleter {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

struct ReadFailure {
    std::string reason;
};

class Reader {
  public:
    explicit Reader(const BinaryPlistFacts& facts) : facts_(facts) {}

    Value read(plist_t node, std::size_t depth) {
        if (!node) {
            throw ReadFailure{"the property list is incomplete"};
        }
        if (depth > kMaxNestingDepth) {
            throw ReadFailure{"the property list is nested too deeply"};
        }
        switch (plist_get_node_type(node)) {
            case PLIST_BOOLEAN: {
                std::uint8_t b = 0;
                plist_get_bool_val(node, &b);
                return Value::boolean(b != 0);
            }
            case PLIST_UINT: {
                std::uint64_t u = 0;
                plist_get_uint_val(node, &u);
                return readInteger(u);
            }
            case PLIST_REAL: {
                double x = 0;
                plist_get_real_val(node, &x);
                return Value::real(x);
            }
            case PLIST_STRING: {
                std::uint64_t length = 0;
                const char* s = plist_get_string_ptr(node, &length);
                if (!s) {
                    throw ReadFailure{"a string of the property list is unreadable"};
                }
                std::string text(s, static_cast<std::size_t>(length));
                if (text == kNullMarker) {
                    return Value::null();
                }
                return Value::string(std::move(text));
            }
            case PLIST_DATA: {
                std::uint64_t length = 0;
                const char* p = plist_get_data_ptr(node, &length);
                if (!p && length > 0) {
                    throw ReadFailure{"data of the property list is unreadable"};
                }
                const auto* bytes = reinterpret_cast<const std::uint8_t*>(p);
                return Value::data(Data(bytes, bytes + length));
            }
            case PLIST_DATE: {
                std::int32_t sec = 0;
                std::int32_t usec = 0;
                plist_get_date_val(node, &sec, &usec);
                return Value::date(Date{static_cast<double>(sec) + usec / 1e6});
            }
            case PLIST_ARRAY: {
                Array a;
                const std::uint32_t n = plist_array_get_size(node);
                a.reserve(n);
                for (std::uint32_t i = 0; i < n; ++i) {
                    a.push_back(read(plist_array_get_item(node, i), depth + 1));
                }
                return Value::array(std::move(a));
            }
            case PLIST_DICT:
                return readDict(node, depth);
            default:
                throw ReadFailure{"the property list holds an unsupported value"};
        }
    }

  private:
    Value readInteger(std::uint64_t u) const {
        // The library keeps every integer as 64 unsigned bits. The format stores negative
        // numbers in 8 bytes and unsigned ones above the signed range in 16; the structure
        // check saw which of the two occur.
        if (u > static_cast<std::uint64_t>(INT64_MAX) && facts_.hasLargeUnsigned) {
            return Value::unsignedInteger(u);
        }
        return Value::integer(static_cast<std::int64_t>(u));
    }

    Value readDict(plist_t node, std::size_t depth) {
        Object o;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        if (!it) {
            throw ReadFailure{"a dictionary of the property list is unreadable"};
        }
        std::unique_ptr<void, decltype(&std::free)> iterOwner(it, &std::free);
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, it, &key, &value);
            std::unique_ptr<char, decltype(&std::free)> keyOwner(key, &std::free);
            if (!key || !value) {
                break;
            }
            o.set(std::string(key), read(value, depth + 1));
        }
        return Value::object(std::move(o));
    }

    const BinaryPlistFacts& facts_;
};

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
        const std::uint32_t minimum[] = {0, 0x80, 0x800, 0x10000};
        if (cp < minimum[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        i += n + 1;
    }
    return true;
}

struct WriteFailure {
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
                if (!std::isfinite(s) || std::fabs(s) >= 2147483647.0) {
                    fail("a date out of range cannot be written");
                }
                const double whole = std::floor(s);
                return checked(plist_new_date(static_cast<std::int32_t>(whole),
                                              static_cast<std::int32_t>((s - whole) * 1e6)));
            }
            case Value::Kind::array: {
                PlistPtr array(checked(plist_new_array()));
                const Array& a = *v.asArray();
                for (std::size_t i = 0; i < a.size(); ++i) {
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
    [[noreturn]] void fail(std::string reason) { throw WriteFailure{{path_, std::move(reason)}}; }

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

Result<Value> parseBinaryPlist(const std::uint8_t* bytes, std::size_t size) {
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

    const BinaryPlistCheckResult check = checkBinaryPlist(data, length);
    if (check.refusal) {
        return CodingError{"", *check.refusal};
    }
    if (check.facts.hasNegativeInteger && check.facts.hasLargeUnsigned) {
        return CodingError{"", "the property list mixes integer forms that cannot be told apart"};
    }

    plist_t root = nullptr;
    plist_from_bin(reinterpret_cast<const char*>(data), static_cast<std::uint32_t>(length), &root);
    if (!root) {
        return CodingError{"", "the data is not a valid binary property list"};
    }
    PlistPtr owner(root);
    try {
        return Reader(check.facts).read(root, 0);
    } catch (const ReadFailure& f) {
        return CodingError{"", f.reason};
    } catch (const std::exception& e) {
        return CodingError{"", std::string("the property list cannot be read: ") + e.what()};
    }
}

Result<std::vector<std::uint8_t>> writeBinaryPlist(const Value& value) {
    PlistPtr root;
    try {
        root.reset(Writer().write(value));
    } catch (const WriteFailure& f) {
        return f.error;
    } catch (const std::exception& e) {
        return CodingError{"", std::string("the value cannot be written: ") + e.what()};
    }
    char* out = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(root.get(), &out, &length);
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
