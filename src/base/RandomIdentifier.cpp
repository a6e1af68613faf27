/*
 * Draws identifiers from the alphabet without bias, using bytes either from the kernel's random
 * source or from a caller's byte source. The one-argument form buffers kernel bytes in a local
 * pool of 64 and hands them to the general form. The general form draws one byte per character and
 * throws away a byte whenever keeping it would favour some characters.
 */
#include "base/RandomIdentifier.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "base/IdentifierAlphabet.h"

namespace tolvane::base {

void fillSystemRandom(void* buffer, std::size_t size) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    // getrandom may return fewer bytes than asked, so the loop advances and asks again until every
    // byte is filled.
    while (size > 0) {
        ssize_t got = getrandom(bytes, size, 0);
        if (got < 0) {
            // An interrupted or not-yet-ready call is retried; any other error ends the program
            // instead of returning a partly filled buffer.
            if (errno == EINTR || errno == EAGAIN) {
                continue;
            }
            std::perror("getrandom");
            std::abort();
        }
        bytes += got;
        size -= static_cast<std::size_t>(got);
    }
}

std::string randomIdentifier(std::size_t length, const std::function<std::uint8_t()>& nextByte) {
    constexpr unsigned alphabetSize = identifierAlphabet.size();
    constexpr unsigned rejectBelow = 256 % alphabetSize;  // 24
    std::string result;
    result.reserve(length);
    // A length of 0 returns an empty string without drawing any byte. Otherwise the number of
    // bytes used is not fixed, because rejected draws do not count.
    while (result.size() < length) {
        // m = b * 58 spans 58 buckets of 256; the low bytes below 24 would make the first 24
        // values more likely, so those draws are thrown away.
        unsigned product = static_cast<unsigned>(nextByte()) * alphabetSize;
        if ((product & 0xff) < rejectBelow) {
            continue;
        }
        // The high byte of the product is the index. For example, byte 200 gives 11600: its low
        // byte 80 is kept, so the index is 45. Byte 0 gives a low byte of 0 and is rejected.
        result += identifierAlphabet[product >> 8];
    }
    return result;
}

std::string randomIdentifier(std::size_t length) {
    std::array<std::uint8_t, 64> pool{};
    // Starting as "used up" makes the first draw fill the pool. The pool is refilled after every
    // 64 bytes.
    std::size_t used = pool.size();
    return randomIdentifier(length, [&]() -> std::uint8_t {
        if (used == pool.size()) {
            fillSystemRandom(pool.data(), pool.size());
            used = 0;
        }
        return pool[used++];
    });
}

}  // namespace tolvane::base
