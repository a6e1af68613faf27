#include "media/player/CutShort.h"

#include <algorithm>
#include <cstdio>

namespace tolvane::media {

CutShort::CutShort(double start, double statedEnd, double frameRate)
    : start_(std::isfinite(start) ? start : 0),
      statedEnd_(std::isfinite(statedEnd) ? statedEnd : NAN),
      leeway_(frameRate > 0 ? std::max(kLeeway, kLeewayPictures / frameRate) : kLeeway) {}

void CutShort::packet(double end) {
    if (!std::isfinite(end)) {
        return;
    }
    readSinceSeek_ = true;
    dataEnd_ = std::isnan(dataEnd_) ? end : std::max(dataEnd_, end);
}

void CutShort::ended() {
    // An end met right after a jump (past the data, or past the end) shows nothing of where the
    // data stops; the next play through finds it.
    if (verdict_ || !readSinceSeek_ || std::isnan(statedEnd_) || statedEnd_ - dataEnd_ <= leeway_) {
        return;
    }
    char text[120];
    std::snprintf(text, sizeof text, "Its data ends at %.1f s of its %.1f s: the file is cut short",
                  std::max(0.0, dataEnd_ - start_), statedEnd_ - start_);
    verdict_ = text;
}

}  // namespace tolvane::media
