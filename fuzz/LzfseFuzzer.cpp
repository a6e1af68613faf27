/*
 * Fuzzes the LZFSE decoder with arbitrary streams and fuzzer-chosen output capacities.
 */
#include "DecoderFuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tolvane::wire;
    return fuzzing::decodeWithChosenCapacity(data, size, Algorithm::lzfse);
}
