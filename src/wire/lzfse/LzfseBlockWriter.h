#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tolvane::wire::lzfse {

// Collects (literals, match) commands and writes them as "bvx2" blocks into a bounded buffer,
// starting a new block whenever one is full.
class LzfseBlockWriter {
  public:
    LzfseBlockWriter(std::uint8_t* out, std::uint8_t* outEnd);

    void match(const std::uint8_t* literals, std::uint32_t literalCount, std::uint32_t length,
               std::uint32_t distance);
    void literals(const std::uint8_t* literals, std::uint32_t count);

    // Writes the last block and the end-of-stream marker. Returns the stream size, or 0 when
    // it did not fit.
    std::size_t finish();

  private:
    struct Command {
        std::uint32_t l, m, d;
    };

    void push(const std::uint8_t* literals, std::uint32_t l, std::uint32_t m, std::uint32_t d);
    void flushBlock();

    std::uint8_t* const begin_;
    std::uint8_t* out_;
    std::uint8_t* const end_;
    bool overflowed_ = false;
    std::vector<std::uint8_t> literals_;
    std::vector<Command> commands_;
    std::uint32_t rawBytes_ = 0;
};

}  // namespace tolvane::wire::lzfse
