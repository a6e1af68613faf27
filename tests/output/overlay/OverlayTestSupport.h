#pragma once

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>

#include "image/FloatRaster.h"
#include "image/Image.h"
#include "image/cpu/ReferenceRenderer.h"

namespace tolvane::output::testing {

// Text needs a QGuiApplication; the offscreen platform gives one without any display. It lasts
// until the end of the test that asked for it: a test after it in the same process may make an
// application of its own, on an X server, and two applications cannot live at once.
inline void ensureGuiApplication() {
    if (qGuiApp) {
        return;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    struct Holder : ::testing::EmptyTestEventListener {
        int argc = 1;
        char name[14] = "overlay_tests";
        char* argv[2] = {name, nullptr};
        std::unique_ptr<QGuiApplication> app;
        // After the test and its fixture are gone.
        void OnTestEnd(const ::testing::TestInfo&) override { app.reset(); }
    };
    static Holder* const holder = [] {
        auto* made = new Holder;
        ::testing::UnitTest::GetInstance()->listeners().Append(made);  // owned by gtest
        return made;
    }();
    holder->app = std::make_unique<QGuiApplication>(holder->argc, holder->argv);
}

inline image::FloatRaster rendered(const image::Image& picture, int width, int height) {
    return image::cpu::renderReference(picture, {0, 0, double(width), double(height)});
}

// Bounding box of the pixels brighter than `threshold` (green channel), in raster rows
// counted from the bottom; none when no pixel is that bright.
struct PixelBox {
    int minX, minY, maxX, maxY;
    double centreX() const { return (minX + maxX + 1) / 2.0; }
    double centreY() const { return (minY + maxY + 1) / 2.0; }
};

inline std::optional<PixelBox> brightBox(const image::FloatRaster& raster, float threshold = 0.5f,
                                         int fromY = 0, int toY = -1) {
    std::optional<PixelBox> box;
    const int lastY = toY < 0 ? raster.height : std::min(toY, raster.height);
    for (int y = std::max(fromY, 0); y < lastY; ++y) {
        for (int x = 0; x < raster.width; ++x) {
            if (raster.at(x, y).g > threshold) {
                if (!box) {
                    box = PixelBox{x, y, x, y};
                } else {
                    box->minX = std::min(box->minX, x);
                    box->maxX = std::max(box->maxX, x);
                    box->minY = std::min(box->minY, y);
                    box->maxY = std::max(box->maxY, y);
                }
            }
        }
    }
    return box;
}

}  // namespace tolvane::output::testing
