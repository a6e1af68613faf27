#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "media/player/DecodedFrame.h"

namespace tolvane::media::testing {

// A decoded picture whose planes live in the value; rows are padded past their samples so
// whatever reads it has to honour the stride.
struct TestPicture {
    DecodedFrame frame;
    std::shared_ptr<std::vector<std::vector<uint8_t>>> planes =
        std::make_shared<std::vector<std::vector<uint8_t>>>();

    // Adds a plane of `samples` x `rows` in which every sample holds `sampleBytes`.
    TestPicture& plane(int samples, int rows, const std::vector<uint8_t>& sampleBytes) {
        const int sampleSize = static_cast<int>(sampleBytes.size());
        const int stride = samples * sampleSize + 16;
        auto& data = planes->emplace_back(static_cast<std::size_t>(stride * rows), 0xEE);
        for (int row = 0; row < rows; ++row) {
            for (int s = 0; s < samples; ++s) {
                std::copy(sampleBytes.begin(), sampleBytes.end(),
                          data.begin() + row * stride + s * sampleSize);
            }
        }
        auto& p = frame.planes[frame.planeCount++];
        p = {data.data(), stride, samples, rows};
        frame.storage = planes;
        return *this;
    }
};

}  // namespace tolvane::media::testing
