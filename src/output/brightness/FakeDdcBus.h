#pragma once

#include <map>
#include <set>
#include <thread>

#include "output/brightness/DdcBus.h"

namespace tolvane::output {

// Monitors held in memory, for tests.
class FakeDdcBus final : public DdcBus {
  public:
    struct Monitor {
        std::vector<std::uint8_t> edid;
        std::optional<Level> level;  // none: the monitor does not answer
        bool refusesWrites = false;
    };

    std::map<int, Monitor> monitors;
    int listings = 0;
    std::vector<std::pair<int, std::uint16_t>> writes;
    // The threads the exchanges ran on.
    std::set<std::thread::id> threads;

    std::vector<Display> displays() override {
        threads.insert(std::this_thread::get_id());
        ++listings;
        std::vector<Display> result;
        for (const auto& [index, monitor] : monitors) {
            result.push_back({index, monitor.edid});
        }
        return result;
    }

    std::optional<Level> readBrightness(int index) override {
        threads.insert(std::this_thread::get_id());
        auto it = monitors.find(index);
        return it == monitors.end() ? std::nullopt : it->second.level;
    }

    bool writeBrightness(int index, std::uint16_t value) override {
        threads.insert(std::this_thread::get_id());
        writes.emplace_back(index, value);
        auto it = monitors.find(index);
        if (it == monitors.end() || !it->second.level || it->second.refusesWrites) {
            return false;
        }
        it->second.level->current = value;
        return true;
    }
};

}  // namespace tolvane::output
