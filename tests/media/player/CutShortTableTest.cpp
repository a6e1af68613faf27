// Every kind of clip, whole and cut at 40 % and at 80 % of its bytes, read to its end through
// the decoder as a player reads it: a whole clip is never told to be cut short; a cut copy is
// told exactly when its structure states its size, or a count of its own.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <regex>
#include <string>

#include "media/player/ClipKinds.h"
#include "media/player/CutShortReading.h"
#include "media/player/Fixtures.h"
#include "media/player/stated/FileStatement.h"

namespace tolvane::media {
namespace {

using testing::ClipKind;

constexpr const char* kCutShortEnding = "the file is cut short";

TEST(CutShortTable, EveryKindOfClipIsToldCutShortWhenAndOnlyWhenItsStructureSaysSo) {
    std::string table;
    const auto row = [&](const std::string& clip, const char* copy, const char* expected,
                         const std::string& said) {
        char line[400];
        std::snprintf(line, sizeof line, "%-26s %-6s %-9s %s\n", clip.c_str(), copy, expected,
                      said.empty() ? "-" : said.c_str());
        table += line;
    };
    row("clip", "copy", "expected", "verdict");
    for (const ClipKind& kind : testing::everyClipKind()) {
        SCOPED_TRACE(kind.name);
        const std::string whole = kind.path();
        const testing::ReadToEnd wholeRead = testing::readToTheEnd(whole);
        EXPECT_EQ(wholeRead.openError.empty(), kind.opens) << wholeRead.openError;
        EXPECT_FALSE(wholeRead.toldCutShort()) << wholeRead.told();
        row(kind.name, "whole", "-", wholeRead.told());
        for (const double fraction : {0.4, 0.8}) {
            const std::string label = fraction < 0.5 ? "40 %" : "80 %";
            const std::string cut = testing::truncatedCopy(
                whole, "table-cut" + label.substr(0, 2) + "-" + kind.name, fraction);
            const testing::ReadToEnd cutRead = testing::readToTheEnd(cut);
            EXPECT_EQ(cutRead.toldCutShort(), kind.statesItsSize)
                << label << ": " << cutRead.told();
            if (cutRead.toldCutShort()) {
                const std::string told = cutRead.told();
                EXPECT_EQ(told.substr(told.size() - std::strlen(kCutShortEnding)), kCutShortEnding);
                // A time told is the clip's own length, wherever its clock starts.
                std::smatch length;
                if (std::regex_search(told, length, std::regex("of its ([0-9.]+) s"))) {
                    EXPECT_NEAR(std::stod(length[1]), kind.toldLength, 0.15) << told;
                }
            }
            row(kind.name, label.c_str(), kind.statesItsSize ? "told" : "-", cutRead.told());
        }
    }
    std::fputs(table.c_str(), stdout);
    if (const char* out = std::getenv("TOLVANE_CUT_SHORT_TABLE")) {
        std::ofstream(out) << table;
    }
}

// The sizes a whole file states are read from the file's own fields: where a container states
// the whole file's size, its reader finds exactly the file's size, not a length or a size
// FFmpeg estimated, dropped or filled in while probing.
TEST(CutShortTable, AWholeFileStatesExactlyItsOwnSizeWhereItsContainerStatesOne) {
    for (const ClipKind& kind : testing::everyClipKind()) {
        SCOPED_TRACE(kind.name);
        auto file = FileBytes::open(kind.path());
        ASSERT_TRUE(file);
        const FileStatement stated = readFileStatement(*file);
        const std::string& c = stated.container;
        const bool wholeSizeStated = kind.statesItsSize && c != "FLAC" && c != "MP3";
        if (wholeSizeStated) {
            ASSERT_TRUE(stated.bytes);
            EXPECT_EQ(*stated.bytes, file->size()) << c;
        } else {
            EXPECT_FALSE(stated.cutAt(file->size())) << c;
        }
        // A few headers are read, wherever they lie; never the data.
        EXPECT_LE(file->reads(), 40) << c;
    }
}

}  // namespace
}  // namespace tolvane::media
