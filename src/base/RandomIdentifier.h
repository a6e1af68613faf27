#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace tolvane::base {

// `length` characters drawn uniformly from identifierAlphabet using the system random source.
std::string randomIdentifier(std::size_t length);

// The same draw over the given byte source (each call returns one uniformly random byte).
std::string randomIdentifier(std::size_t length, const std::function<std::uint8_t()>& nextByte);

// Fills `size` bytes from getrandom(2). Stops the program when the system has no random source:
// identifiers must never silently turn predictable.
void fillSystemRandom(void* buffer, std::size_t size);

}  // namespace tolvane::base
