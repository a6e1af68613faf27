#include <malloc.h>

#include <cstdio>

#include "ShowFixture.h"
#include "base/SanitizerBuild.h"
#include "model/SlideTrack.h"

// What a show of many ordinary slides (one picture each) holds in memory, per slide: the
// composition record and the live slides and layers built from it.

namespace tolvane::model::testing {
namespace {

std::size_t heapInUse() {
    return mallinfo2().uordblks;
}

CompositionState showOf(int count, LayerKind kind) {
    CompositionState record;
    record.items.emplace();
    record.slide.emplace();
    for (int i = 0; i < count; ++i) {
        const std::string id = "s" + std::to_string(1000000 + i);
        auto data = makeSlideData(kind, "Slide " + std::to_string(i + 1), id);
        data.mediaIdentifier = "m" + std::to_string(1000000 + i);
        record.items->insert(ItemID::forSlide(id));
        record.slide->emplace(id, makeSlideState(data));
    }
    return record;
}

class BigShowMemoryTest : public ShowTest {};

// A slide built to hold a few hundred bytes of its own must not take kilobytes: every record
// and live object of a slide is counted once per slide of the show. (A blank slide took 3.6 KB
// and a picture slide 8.3 KB while each record kept room for a pending edit and every table of
// base layers a deque.)
TEST_F(BigShowMemoryTest, ASlideCostsNoMoreThanItsRecordsAndObjects) {
    for (const auto& [kind, bound] :
         {std::pair{LayerKind::imageFile, 6000.0}, std::pair{LayerKind::blank, 2500.0}}) {
        constexpr int kSlides = 20000;
        const std::size_t before = heapInUse();
        auto record = std::make_optional(showOf(kSlides, kind));
        const std::size_t withRecord = heapInUse();
        auto show = Composition::make(container, nullptr, record);
        record.reset();
        ASSERT_EQ(show->slides().size(), std::size_t(kSlides));
        const std::size_t withShow = heapInUse();
        const double recordBytes = double(withRecord - before) / kSlides;
        const double showBytes = double(withShow - before) / kSlides;
        std::printf("%s slides: %.0f bytes of record, %.0f bytes of built show a slide\n",
                    kind == LayerKind::blank ? "blank" : "picture", recordBytes, showBytes);
        if (base::testing::kSanitizerBuild) {
            continue;
        }
        EXPECT_LT(showBytes, bound) << "kind " << int(kind);
    }
}

}  // namespace
}  // namespace tolvane::model::testing
