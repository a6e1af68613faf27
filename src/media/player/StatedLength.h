#pragma once

#include <cstdint>
#include <limits>
#include <vector>

struct AVFormatContext;

namespace tolvane::media {

// The lengths a medium's file states itself, told apart from those FFmpeg fills in. Read once
// the header is read and before the streams are probed: probing gives every stream without a
// length one (an attached picture the whole file's, a transport stream's from its last packets,
// an MP3 without an Info header's from its bit rate), and these promise nothing of the data.
// Times are seconds on the medium's own clock.
class StatedLength {
  public:
    StatedLength() = default;
    explicit StatedLength(const AVFormatContext& headerRead);

    // Where stream `index` ends by its own word; NaN when it states no length. Read once the
    // streams are probed, which tells where a stream starts that its header leaves open.
    double streamEnd(const AVFormatContext& probed, int index) const;
    // Where the whole medium ends by the container's word; NaN when it states none.
    double wholeEnd() const { return wholeEnd_; }

  private:
    struct Header {
        int64_t start;
        int64_t duration;
    };
    std::vector<Header> streams_;  // the streams the header declared, in their time bases
    double wholeEnd_ = std::numeric_limits<double>::quiet_NaN();
};

}  // namespace tolvane::media
