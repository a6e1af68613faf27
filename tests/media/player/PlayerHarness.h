#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "media/player/Fixtures.h"
#include "media/player/QueuePlayer.h"

namespace tolvane::media::testing {

// A synchronous player on a fake clock, pulled the way a frame source pulls it.
struct PlayerHarness {
    explicit PlayerHarness(audio::AudioMixer* mixer = nullptr)
        : player(QueuePlayer::Options{&clock, true, mixer, {}}) {}

    std::shared_ptr<PlayerItem> append(const std::string& path, TimeRange range = {}) {
        auto item = PlayerItem::file(path, range);
        item->addOutput(std::make_shared<VideoOutput>());
        const auto last = player.items().empty() ? nullptr : player.items().back();
        player.insert(item, last);
        return item;
    }

    // One refresh at host time h: the index of the new frame, or none when nothing changed.
    std::optional<int> refresh(double h) {
        clock.set(h);
        player.update(h);
        const auto item = player.currentItem();
        if (!item) {
            return std::nullopt;
        }
        VideoOutput& output = *item->outputs().front();
        const double t = output.itemTimeForHostTime(h);
        if (!output.hasNewFrameForItemTime(t)) {
            return std::nullopt;
        }
        return frameIndex(*output.copyFrameForItemTime(t));
    }

    // The frame the current item shows at h, new or not.
    int shownAt(double h) {
        clock.set(h);
        player.update(h);
        VideoOutput& output = *player.currentItem()->outputs().front();
        const auto frame = output.copyFrameForItemTime(output.itemTimeForHostTime(h));
        return frame ? frameIndex(*frame) : -1;
    }

    // Refreshes at 60 Hz from `from` for `seconds`; the indexes of the new frames in order.
    std::vector<int> play(double from, double seconds) {
        std::vector<int> shown;
        const int refreshes = static_cast<int>(seconds * 60 + 0.5);
        for (int i = 0; i <= refreshes; ++i) {
            if (const auto index = refresh(from + i / 60.0)) {
                shown.push_back(*index);
            }
        }
        return shown;
    }

    base::FakeClock clock{100.0};
    QueuePlayer player;
};

inline std::vector<int> range(int from, int to) {  // inclusive, either direction
    std::vector<int> values;
    for (int i = from;; i += from <= to ? 1 : -1) {
        values.push_back(i);
        if (i == to) {
            break;
        }
    }
    return values;
}

}  // namespace tolvane::media::testing
