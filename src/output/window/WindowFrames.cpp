/*
 * Reads and writes the remembered player-window frames as user-default strings of four integers,
 * and drops any entry that does not parse cleanly or gives an unusable frame.
 */
#include "output/window/WindowFrames.h"

#include <cstdlib>
#include <sstream>
#include <string>

#include "base/UserDefaults.h"
#include "output/window/ScreenLayout.h"

namespace tolvane::output {

namespace {
// X11 positions are 16-bit signed too.
constexpr int farthestPosition = 32767;
}  // namespace

std::vector<QRect> storedWindowFrames(const base::UserDefaults& defaults) {
    std::vector<QRect> frames;
    const auto texts = defaults.stringListForKey(playerWindowFramesKey);
    if (!texts) {
        return frames;
    }
    for (const std::string& text : *texts) {
        std::istringstream in(text);
        int x = 0, y = 0, width = 0, height = 0;
        std::string rest;
        // Exactly four integers with nothing after them: "10 20 800 600" is kept, "10 20 800"
        // fails the read, and "10 20 800 600 x" leaves a token that lands in `rest`.
        if (!(in >> x >> y >> width >> height) || (in >> rest)) {
            continue;
        }
        const QRect frame(x, y, width, height);
        if (isUsableScreenFrame(frame) && std::abs(x) <= farthestPosition &&
            std::abs(y) <= farthestPosition) {
            frames.push_back(frame);
        }
    }
    return frames;
}

void storeWindowFrames(base::UserDefaults& defaults, const std::vector<QRect>& frames) {
    std::vector<std::string> texts;
    for (const QRect& frame : frames) {
        texts.push_back(std::to_string(frame.x()) + " " + std::to_string(frame.y()) + " " +
                        std::to_string(frame.width()) + " " + std::to_string(frame.height()));
    }
    // The list is written only when its text differs; a missing key also counts as different, so
    // even an empty list is stored then.
    if (defaults.stringListForKey(playerWindowFramesKey) != texts) {
        defaults.set(std::string(playerWindowFramesKey), texts);
    }
}

}  // namespace tolvane::output
