/*
 * Validates a binary property list in two passes before any reader touches it. A Checker first
 * reads the 32-byte trailer and bounds the offset table. It then walks every object reachable from
 * the top object depth-first, inspecting each one's marker, extent and references once, and
 * totalling its expanded node count, text bytes and height from its finished children. The first
 * refusal stops both passes and its reason is returned. On success the caller gets the trailer
 * layout and, for a top array or dictionary, an outline.
 */
#include "base/coding/BinaryPlistCheck.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace tolvane::base::coding {

namespace {

constexpr std::size_t kHeaderSize = 8;
constexpr std::size_t kTrailerSize = 32;

// Reads n bytes (at most 8) as one big-endian unsigned number, the byte order of every multi-byte
// field in the format.
std::uint64_t readBigEndian(const std::uint8_t* p, std::size_t n) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) {
        v = (v << 8) | p[i];
    }
    return v;
}

// Clamps at the largest uint64 instead of wrapping, so a huge expanded total still compares above
// any limit.
std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b
               ? std::numeric_limits<std::uint64_t>::max()
               : a + b;
}

// One object as the structure check sees it.
struct ObjectInfo {
    std::uint8_t type = 0;         // high nibble of the marker
    std::uint64_t textBytes = 0;   // strings and data: bytes once read
    std::uint64_t refsOffset = 0;  // containers: where the references start
    std::uint64_t refCount = 0;    // containers: number of references
};

class Checker {
  public:
    Checker(const std::uint8_t* b, std::size_t size, const BinaryPlistLimits& limits)
        : b_(b), size_(size), limits_(limits) {}

    // Either pass may refuse; refuse() has then stored the reason, which is returned with an empty
    // layout and no outline.
    BinaryPlistCheckResult run() {
        if (!checkTrailer() || !walk()) {
            return {refusal_, {}};
        }
        return {std::nullopt, {offsetSize_, refSize_, rootObject_, offsetTable_}, outline_};
    }

  private:
    bool refuse(std::string why) {
        refusal_ = std::move(why);
        return false;
    }

    bool checkTrailer() {
        if (size_ > limits_.maxBytes) {
            return refuse("the property list is too large");
        }
        // The smallest whole list is the 8-byte header, one object byte and the trailer: 41 bytes.
        if (size_ < kHeaderSize + 1 + kTrailerSize) {
            return refuse("the property list is truncated");
        }
        if (std::memcmp(b_, "bplist00", kHeaderSize) != 0) {
            return refuse("the data is not a binary property list");
        }
        // Trailer bytes 6 and 7 give the widths of an offset entry and of an object reference;
        // bytes 8, 16 and 24 start the object count, the top object's number and the offset
        // table's position, each 8 bytes wide.
        const std::uint8_t* t = b_ + size_ - kTrailerSize;
        offsetSize_ = t[6];
        refSize_ = t[7];
        numObjects_ = readBigEndian(t + 8, 8);
        rootObject_ = readBigEndian(t + 16, 8);
        offsetTable_ = readBigEndian(t + 24, 8);
        if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8) {
            return refuse("the property list's trailer is invalid");
        }
        if (numObjects_ < 1 || numObjects_ > limits_.maxObjects) {
            return refuse("the property list holds too many objects");
        }
        if (rootObject_ >= numObjects_) {
            return refuse("the property list's top object is missing");
        }
        // The table must lie between the header and the trailer; dividing instead of multiplying
        // keeps numObjects_ * offsetSize_ from overflowing. Example: a table at 90 with the
        // trailer at 100 and width 2 leaves room for 5 entries.
        const std::uint64_t tableEnd = size_ - kTrailerSize;
        if (offsetTable_ < kHeaderSize || offsetTable_ > tableEnd ||
            numObjects_ > (tableEnd - offsetTable_) / offsetSize_) {
            return refuse("the property list's offset table is out of bounds");
        }
        return true;
    }

    // In bounds for any object below numObjects_, since checkTrailer proved that the whole table
    // fits before the trailer.
    std::uint64_t offsetOf(std::uint64_t object) const {
        return readBigEndian(b_ + offsetTable_ + object * offsetSize_, offsetSize_);
    }

    // Reads the count that follows a marker; `pos` moves past it.
    bool readCount(std::uint8_t low, std::uint64_t& pos, std::uint64_t& count) {
        // A low nibble of 0xF means the count does not fit the marker, so an integer object
        // follows, marker 0x10 to 0x13 for 1, 2, 4 or 8 bytes. Example: 0x5F 0x11 0x01 0x2C is an
        // ASCII string of 300 bytes.
        if (low != 0x0F) {
            count = low;
            return true;
        }
        if (pos >= offsetTable_) {
            return refuse("an object of the property list is truncated");
        }
        const std::uint8_t m = b_[pos++];
        if ((m >> 4) != 0x1 || (m & 0x0F) > 3) {
            return refuse("an object of the property list has an invalid length");
        }
        const std::uint64_t n = 1u << (m & 0x0F);
        if (n > offsetTable_ - pos) {
            return refuse("an object of the property list is truncated");
        }
        count = readBigEndian(b_ + pos, n);
        pos += n;
        return true;
    }

    // Whether `bytes` more bytes from pos end at or before the offset table, written as a
    // subtraction so that no sum can overflow.
    bool within(std::uint64_t pos, std::uint64_t bytes) const {
        return pos <= offsetTable_ && bytes <= offsetTable_ - pos;
    }

    // Checks one object's marker and extent against the region before the offset table and fills
    // `info`; pos moves past the marker and any count as they are read.
    bool inspect(std::uint64_t object, ObjectInfo& info) {
        std::uint64_t pos = offsetOf(object);
        if (pos < kHeaderSize || pos >= offsetTable_) {
            return refuse("an object offset of the property list is out of bounds");
        }
        const std::uint8_t marker = b_[pos++];
        const std::uint8_t low = marker & 0x0F;
        info.type = marker >> 4;
        std::uint64_t count = 0;
        switch (info.type) {
            case 0x0:
                // Only the false (0x08) and true (0x09) markers pass; null, fill and every other
                // low nibble are refused.
                if (marker != 0x08 && marker != 0x09) {
                    return refuse("the property list holds an unsupported object");
                }
                return true;
            case 0x1: {
                if (low > 4) {
                    return refuse("an integer of the property list has an invalid size");
                }
                // An integer holds 2^low bytes, 1 to 16; a 16-byte one passes only when its upper
                // eight bytes are zero.
                const std::uint64_t n = 1u << low;
                if (!within(pos, n)) {
                    return refuse("an object of the property list is truncated");
                }
                if (n == 16 && readBigEndian(b_ + pos, 8) != 0) {
                    return refuse("an integer of the property list is too large");
                }
                return true;
            }
            case 0x2: {
                // Low nibbles 2 and 3 are the 4- and 8-byte reals.
                if (low != 2 && low != 3) {
                    return refuse("a real number of the property list has an invalid size");
                }
                if (!within(pos, 1u << low)) {
                    return refuse("an object of the property list is truncated");
                }
                return true;
            }
            case 0x3: {
                // 0x33 is the only date marker: an 8-byte big-endian double of seconds, whose bits
                // are copied into a double below.
                if (marker != 0x33 || !within(pos, 8)) {
                    return refuse("a date of the property list is invalid");
                }
                double seconds;
                const std::uint64_t bits = readBigEndian(b_ + pos, 8);
                std::memcpy(&seconds, &bits, sizeof seconds);
                // The parsing library holds dates as 32-bit seconds.
                if (!std::isfinite(seconds) || std::fabs(seconds) >= 2147483647.0) {
                    return refuse("a date of the property list is out of range");
                }
                return true;
            }
            // Data (0x4) and ASCII strings (0x5) count bytes, so their text is exactly the count.
            case 0x4:
            case 0x5:
                if (!readCount(low, pos, count)) {
                    return false;
                }
                if (!within(pos, count)) {
                    return refuse("an object of the property list is truncated");
                }
                if (info.type == 0x5 && std::memchr(b_ + pos, 0, count) != nullptr) {
                    return refuse("a string of the property list holds a NUL character");
                }
                info.textBytes = count;
                return true;
            case 0x6:
                if (!readCount(low, pos, count)) {
                    return false;
                }
                // UTF-16 strings count two-byte units; the first test keeps count * 2 from
                // overflowing before within() checks the extent.
                if (count > offsetTable_ / 2 || !within(pos, count * 2)) {
                    return refuse("an object of the property list is truncated");
                }
                for (std::uint64_t i = 0; i < count; ++i) {
                    // A unit whose two bytes are both zero is the NUL character.
                    if (b_[pos + 2 * i] == 0 && b_[pos + 2 * i + 1] == 0) {
                        return refuse("a string of the property list holds a NUL character");
                    }
                }
                info.textBytes = count * 3;  // the most its UTF-8 form can take
                return true;
            case 0xA:
            case 0xD: {
                if (!readCount(low, pos, count)) {
                    return false;
                }
                // A dictionary of count pairs stores count key references followed by count value
                // references, hence twice as many references.
                const std::uint64_t refs = info.type == 0xD ? count * 2 : count;
                // Ruling out count > offsetTable_ keeps the doubling from overflowing; the
                // references must then fit, at refSize_ bytes each, before the offset table.
                if (count > offsetTable_ || refs > (offsetTable_ - pos) / refSize_) {
                    return refuse("a container of the property list is truncated");
                }
                info.refsOffset = pos;
                info.refCount = refs;
                return true;
            }
            default:
                return refuse("the property list holds an unsupported object");
        }
    }

    // Valid only after inspect() has bounded info.refCount references starting at refsOffset.
    std::uint64_t refAt(const ObjectInfo& info, std::uint64_t i) const {
        return readBigEndian(b_ + info.refsOffset + i * refSize_, refSize_);
    }

    // Depth-first over the references from the top object, without recursion. Each object is
    // inspected once; its expanded size is the sum over its references (shared objects count
    // once per reference), which bounds what the parser will build.
    bool walk() {
        // open marks an object on the stack, so meeting it again as a child is a cycle; done
        // objects keep their totals in nodes, text and height and are never inspected again.
        enum : std::uint8_t { unseen = 0, open = 1, done = 2 };
        std::vector<std::uint8_t> state(numObjects_, unseen);
        std::vector<std::uint64_t> nodes(numObjects_, 0);
        std::vector<std::uint64_t> text(numObjects_, 0);
        std::vector<std::uint32_t> height(numObjects_, 0);

        struct Frame {
            std::uint64_t object;
            ObjectInfo info;
            std::uint64_t next = 0;
        };
        std::vector<Frame> stack;

        // Pushes the object after inspecting it; the depth limit counts the frames on the stack,
        // the top object being depth 1.
        auto enter = [&](std::uint64_t object) -> bool {
            ObjectInfo info;
            if (!inspect(object, info)) {
                return false;
            }
            state[object] = open;
            stack.push_back({object, info, 0});
            if (stack.size() > limits_.maxDepth) {
                return refuse("the property list is nested too deeply");
            }
            return true;
        };

        if (!enter(rootObject_)) {
            return false;
        }
        while (!stack.empty()) {
            // f must not be used after enter(), whose push_back may move the stack; the loop
            // continues straight after calling it.
            Frame& f = stack.back();
            if (f.next < f.info.refCount) {
                const std::uint64_t child = refAt(f.info, f.next);
                ++f.next;
                // Out-of-range references are refused here, before state, nodes or text are
                // indexed with them.
                if (child >= numObjects_) {
                    return refuse("a reference of the property list is out of bounds");
                }
                if (state[child] == open) {
                    return refuse("the property list refers to itself");
                }
                // A done child is not entered again; its totals are added when this frame
                // finishes.
                if (state[child] == unseen && !enter(child)) {
                    return false;
                }
                continue;
            }
            // Every reference is finished: total up.
            const std::uint64_t object = f.object;
            // The object counts itself as one node plus its own text. Example: an array holding
            // three references to one 5-byte ASCII string totals 1 + 3 = 4 nodes and 15 text
            // bytes.
            std::uint64_t n = 1;
            std::uint64_t bytes = f.info.textBytes;
            std::uint32_t h = 0;
            for (std::uint64_t i = 0; i < f.info.refCount; ++i) {
                const std::uint64_t child = refAt(f.info, i);
                // Keys take the first half of a dictionary's references. Every child is done by
                // now and so was inspected, which keeps isStringType's read of its marker in
                // bounds.
                if (f.info.type == 0xD && i < f.info.refCount / 2 && !isStringType(child)) {
                    return refuse("a dictionary key of the property list is not a string");
                }
                n = saturatingAdd(n, nodes[child]);
                bytes = saturatingAdd(bytes, text[child]);
                h = std::max(h, height[child] + 1);
            }
            // A shared object finished earlier may sit deeper here than where it was first met.
            if (stack.size() + h > limits_.maxDepth) {
                return refuse("the property list is nested too deeply");
            }
            if (n > limits_.maxExpandedNodes) {
                return refuse(std::string(kTooManyNodesReason));
            }
            if (bytes > limits_.maxExpandedTextBytes) {
                return refuse(std::string(kTooMuchTextReason));
            }
            if (valueTreeBytes(n, bytes) > limits_.maxExpandedBytes) {
                return refuse(std::string(kTooMuchMemoryReason));
            }
            // Only the top object fills the outline, and only when it is an array or a dictionary;
            // a dictionary's elements are its pairs, half its references.
            if (object == rootObject_ && (f.info.type == 0xA || f.info.type == 0xD)) {
                const bool array = f.info.type == 0xA;
                outline_ = DocumentOutline{
                    .topLevel = array ? Value::Kind::array : Value::Kind::object,
                    .topLevelElements = array ? f.info.refCount : f.info.refCount / 2,
                    .nodes = n,
                    .textBytes = 0,
                };
            }
            // Recorded totals let any later reference to this object reuse them without walking it
            // again.
            nodes[object] = n;
            text[object] = bytes;
            height[object] = h;
            state[object] = done;
            stack.pop_back();
        }
        return true;
    }

    bool isStringType(std::uint64_t object) const {
        const std::uint8_t type = b_[offsetOf(object)] >> 4;
        return type == 0x5 || type == 0x6;
    }

    const std::uint8_t* b_;
    std::size_t size_;
    BinaryPlistLimits limits_;
    std::uint8_t offsetSize_ = 0;
    std::uint8_t refSize_ = 0;
    std::uint64_t numObjects_ = 0;
    std::uint64_t rootObject_ = 0;
    std::uint64_t offsetTable_ = 0;
    // Set by refuse(); since each pass stops at its first refusal, this is the reason returned.
    std::optional<std::string> refusal_;
    std::optional<DocumentOutline> outline_;
};

}  // namespace

BinaryPlistCheckResult checkBinaryPlist(const std::uint8_t* bytes, std::size_t size,
                                        const BinaryPlistLimits& limits) {
    // A null pointer is refused before any Checker reads from it, whatever the size.
    if (!bytes) {
        return {"no property list data", {}};
    }
    return Checker(bytes, size, limits).run();
}

}  // namespace tolvane::base::coding
