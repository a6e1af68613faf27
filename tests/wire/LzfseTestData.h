/*
 * Generates test inputs that repeat exactly: each call seeds its own std::mt19937 with the given
 * seed, so the same kind, size and seed always give the same bytes. Each kind appends until it has
 * at least size bytes, and the final resize trims any overshoot, such as the tail of the last word
 * in text.
 */
#pragma once

#include <random>
#include <string>
#include <vector>

#include "wire/Bytes.h"

namespace tolvane::wire::testing {

// Inputs of different character for round trips: each kind stresses another part of a codec.
enum class DataKind { random, zeros, text, smallAlphabet, repeatedChunks, mixed };

inline Bytes makeData(DataKind kind, std::size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes out;
    out.reserve(size);
    switch (kind) {
        case DataKind::random:
            while (out.size() < size)
                out.push_back(static_cast<std::uint8_t>(rng()));
            break;
        case DataKind::zeros:
            out.assign(size, 0);
            break;
        case DataKind::text: {
            static const std::vector<std::string> words = {
                "show", "slide", "layer", "cue",  "screen", "output", "\"name\":",
                "{",    "}",     "[",     "]",    ",",      " ",      "playing",
                "true", "false", "null",  "seek", "1.5",    "mute"};
            while (out.size() < size) {
                const auto& w = words[rng() % words.size()];
                out.insert(out.end(), w.begin(), w.end());
            }
            break;
        }
        case DataKind::smallAlphabet:
            while (out.size() < size)
                out.push_back(static_cast<std::uint8_t>('a' + rng() % 4));
            break;
        case DataKind::repeatedChunks: {
            // A single random chunk of 1 to 70,000 bytes is the only source, so later copies
            // repeat earlier output at many distances.
            Bytes chunk(1 + rng() % 70000);
            for (auto& b : chunk)
                b = static_cast<std::uint8_t>(rng());
            while (out.size() < size) {
                const std::size_t from = rng() % chunk.size();
                // Each copy takes up to 5,000 bytes from a random offset, clipped at the chunk's
                // end, and one copy in four is followed by one random byte.
                const std::size_t n = std::min<std::size_t>(chunk.size() - from, 1 + rng() % 5000);
                out.insert(out.end(), chunk.begin() + from, chunk.begin() + from + n);
                if (rng() % 4 == 0)
                    out.push_back(static_cast<std::uint8_t>(rng()));
            }
            break;
        }
        case DataKind::mixed:
            while (out.size() < size) {
                const auto part =
                    makeData(static_cast<DataKind>(rng() % 5), 1 + rng() % 3000, rng());
                out.insert(out.end(), part.begin(), part.end());
            }
            break;
    }
    out.resize(size);
    return out;
}

}  // namespace tolvane::wire::testing
