// The NDI runtime's version at both ends of the range the bridge was written for, through the
// loader the program starts with, against stand-in libraries that report each version.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/Log.h"
#include "media/bridges/ndi/NDIVersionString.h"
#include "media/bridges/ndi/NdiRuntimeLoader.h"

namespace tolvane::media::ndi {
namespace {

const std::string kRoot = TOLVANE_NDI_STANDIN_ROOT;

bool hasLine(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(NdiRuntimeVersionRange, TheOldestAndNewestSupportedMajorsLoadAndTheirNeighboursDoNot) {
    struct Case {
        std::string folder;
        std::string version;
        bool loads;
    };
    const std::vector<Case> cases = {
        {"version4", "NDI SDK LINUX STAND-IN 4.6.2", false},
        {"version5", "NDI SDK LINUX STAND-IN 5.0.0", true},
        {"working", "NDI SDK LINUX STAND-IN 6.0.0", true},
        {"version7", "NDI SDK LINUX STAND-IN 7.0.0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        // Every case's library has the same file name, libndi.so.6, so the file name alone cannot
        // decide the outcome: the version 4 and 7 copies are refused anyway.
        const std::string library = kRoot + "/" + c.folder + "/libndi.so.6";
        // A capture is made per case, so the traces and errors checked are only those of this
        // case's load.
        base::ScopedLogCapture log;
        auto runtime = loadNdiRuntime(NdiRuntimeSearch{kRoot + "/" + c.folder, std::nullopt});
        if (c.loads) {
            ASSERT_NE(runtime, nullptr);
            EXPECT_EQ(NDIVersionString(*runtime), c.version);
            EXPECT_TRUE(
                hasLine(log.traces(), "NDI runtime loaded: " + library + " (" + c.version + ")"));
            EXPECT_TRUE(log.errors().empty());
        } else {
            EXPECT_EQ(runtime, nullptr);
            // The error must name the library path and its quoted version; on a mismatch, every
            // captured error is printed.
            EXPECT_TRUE(hasLine(log.errors(), "*** ERROR NDI Unavailable: " + library + " is \"" +
                                                  c.version +
                                                  "\"; the player needs version 5 or 6"))
                << ::testing::PrintToString(log.errors());
        }
    }
}

}  // namespace
}  // namespace tolvane::media::ndi
