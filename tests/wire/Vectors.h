#pragma once

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "wire/Bytes.h"

namespace tolvane::wire::testing {

// A file of the compression vectors that ship with the tests.
inline Bytes readVector(const std::string& name) {
    std::ifstream in(std::string(TOLVANE_WIRE_VECTORS) + "/" + name, std::ios::binary);
    if (!in)
        throw std::runtime_error("missing test vector " + name);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline Bytes bytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

}  // namespace tolvane::wire::testing
