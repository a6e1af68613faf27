#include <gtest/gtest.h>

#include <set>

#include "LayerSourceSupport.h"
#include "playback/SharedFrameSource.h"

using namespace tolvane;
using namespace tolvane::playback;
using namespace tolvane::playback::testing;
using model::LayerKind;

namespace {

// A live input that counts its instances and hands out a new frame at the host times it is
// told to, once per refresh, as a live receiver does.
class CountingLiveSource : public FrameSource {
  public:
    explicit CountingLiveSource(int& alive) : alive_(alive) { ++alive_; }
    ~CountingLiveSource() override { --alive_; }

    std::set<double> framesAt;
    int asked = 0;

    std::optional<Frame> aquireNextFrame(double hostTime) override {
        ++asked;
        if (hostTime == lastTaken_ || !framesAt.count(hostTime)) {
            return std::nullopt;
        }
        lastTaken_ = hostTime;
        ++produced_;
        return Frame{
            image::Image::constantColor({0, 0, 0, 1}).cropped({0, 0, double(produced_), 1}), false,
            false, model::LayerBlending::normal};
    }
    std::optional<double> currentTime() const override { return produced_; }

  private:
    int& alive_;
    double lastTaken_ = -1;
    int produced_ = 0;
};

class CountingFactory : public MediaFrameSourceFactory {
  public:
    Source makeNDISource(const std::string&, bool) override {
        ++made;
        return std::make_shared<CountingLiveSource>(alive);
    }
    Source makeCaptureSource(const std::string&) override {
        ++made;
        return std::make_shared<CountingLiveSource>(alive);
    }
    int made = 0;
    int alive = 0;
};

// The number a counting frame carries.
int numberOf(const std::optional<Frame>& f) {
    return f ? static_cast<int>(f->image->extent().width) : 0;
}

}  // namespace

TEST(SharedFrameSource, TwoLayersShareOneLiveSourceWhileEitherHoldsIt) {
    CountingFactory factory;
    auto container = std::make_shared<FolderMediaContainer>("/nonexistent");
    auto composition = model::Composition::make(container);
    const auto key = model::MediaKey::videoNDI("Studio", false);

    auto first = composition->sharedFrameSource(key, factory);
    auto second = composition->sharedFrameSource(key, factory);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    EXPECT_EQ(factory.made, 1);
    auto& a = dynamic_cast<FrameSourceSharedWrapper&>(*first);
    auto& b = dynamic_cast<FrameSourceSharedWrapper&>(*second);
    EXPECT_EQ(a.shared(), b.shared());
    auto& live = dynamic_cast<CountingLiveSource&>(*a.shared()->base());

    // Each wrapper receives every new frame exactly once; the base is advanced once per
    // refresh however many wrappers ask.
    live.framesAt = {1.0, 2.0, 4.0};
    std::vector<int> seenA, seenB;
    for (double t : {1.0, 2.0, 3.0, 4.0}) {
        seenA.push_back(numberOf(a.aquireNextFrame(t)));
        seenB.push_back(numberOf(b.aquireNextFrame(t)));
    }
    EXPECT_EQ(seenA, (std::vector<int>{1, 2, 0, 3}));
    EXPECT_EQ(seenB, (std::vector<int>{1, 2, 0, 3}));
    EXPECT_EQ(a.currentTime(), 3.0);

    // A wrapper made later gets the base's current frame at its first request.
    auto late = composition->sharedFrameSource(key, factory);
    auto& c = dynamic_cast<FrameSourceSharedWrapper&>(*late);
    EXPECT_EQ(numberOf(c.aquireNextFrame(5.0)), 3);
    EXPECT_EQ(numberOf(c.aquireNextFrame(6.0)), 0);

    // Alive while any wrapper holds it; gone with the last, and made anew afterwards.
    late.reset();
    first.reset();
    EXPECT_EQ(factory.alive, 1);
    second.reset();
    EXPECT_EQ(factory.alive, 0);
    auto again = composition->sharedFrameSource(key, factory);
    EXPECT_EQ(factory.made, 2);
    EXPECT_EQ(factory.alive, 1);
    // Another key is another source; keys of other kinds get none.
    auto camera = composition->sharedFrameSource(model::MediaKey::videoCapture("F"), factory);
    EXPECT_EQ(factory.made, 3);
    EXPECT_FALSE(composition->sharedFrameSource(
        model::MediaKey::imageFile(model::MediaName("a.png")), factory));
}

TEST(SharedFrameSource, TheLoudestWrapperSetsTheBaseVolume) {
    int alive = 0;
    auto shared = std::make_shared<SharedFrameSource>(std::make_shared<CountingLiveSource>(alive));
    FrameSourceSharedWrapper a(shared), b(shared);
    a.setVolume(0.3f);
    b.setVolume(0.8f);
    EXPECT_FLOAT_EQ(shared->base()->volume(), 0.8f);
    b.setVolume(0);
    EXPECT_FLOAT_EQ(shared->base()->volume(), 0.3f);
    a.setVolume(-1);  // counts as 0
    EXPECT_FLOAT_EQ(shared->base()->volume(), 0.0f);
    EXPECT_FLOAT_EQ(a.volume(), -1.0f);
    // The wrapper's own rate and stalling delay stay its own.
    a.setRate(1);
    EXPECT_EQ(shared->base()->rate(), 0.0f);
    EXPECT_FALSE(a.stallingDelay);
}

using SharedLayers = LayerSourceTest;

TEST_F(SharedLayers, LayersOnTwoSlidesShowingOneStreamShareItsSource) {
    makeShow({{"b1", layerOfKind(LayerKind::videoNDI, "Studio")}},
             {{"o1", layerOfKind(LayerKind::videoNDI, "Studio")}});
    auto slideLayer = sourceFor(baseLayer("b1"));
    auto overlayLayer = sourceFor(overlay("o1"));
    auto& x = dynamic_cast<FrameSourceSharedWrapper&>(*slideLayer->base());
    auto& y = dynamic_cast<FrameSourceSharedWrapper&>(*overlayLayer->base());
    EXPECT_EQ(x.shared(), y.shared());
    EXPECT_EQ(composition->sharedFrameSources().find(model::MediaKey::videoNDI("Studio", false)),
              x.shared());
}
