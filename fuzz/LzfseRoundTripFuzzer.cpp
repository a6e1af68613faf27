// Whatever the input, our LZFSE encoder's stream must decode back to it, and must not grow
// beyond the capacity it was given.
#include <cstdlib>
#include <cstring>

#include "wire/Bytes.h"
#include "wire/lzfse/LzfseDecoder.h"
#include "wire/lzfse/LzfseEncoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tolvane::wire;
    if (size < 1)
        return 0;
    // The first byte picks the capacity: tight (input size, so incompressible data fails) or
    // roomy.
    const bool tight = data[0] & 1;
    const ByteView input(data + 1, size - 1);
    Bytes stream(tight ? input.size() : input.size() * 2 + 64);
    const std::size_t written = lzfse::encodeBuffer(stream, input);
    if (written > stream.size())
        std::abort();
    if (written == 0) {
        if (!tight)
            std::abort();  // with room to spare a stream always fits
        return 0;
    }
    stream.resize(written);
    Bytes back(input.size() + 1);
    const std::size_t decoded = lzfse::decodeBuffer(back, stream);
    if (decoded != input.size() && !(input.empty() && decoded == 0))
        std::abort();
    if (!input.empty() && std::memcmp(back.data(), input.data(), input.size()) != 0)
        std::abort();
    return 0;
}
