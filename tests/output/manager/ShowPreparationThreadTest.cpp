// A large show reaching two outputs is prepared on worker threads beside the main thread. This
// executable is small enough for the ThreadSanitizer tree to build and run too, which sees
// whatever the workers and the main thread share without handing it over.
#include <map>
#include <mutex>
#include <thread>

#include "ManagerFixture.h"
#include "model/ModelNotifications.h"

namespace tolvane::output::testing {
namespace {

// `slides` slides "s1".."sn" of one blank layer each.
model::CompositionState blankShow(int slides) {
    std::vector<SlideOutline> outline;
    for (int i = 1; i <= slides; ++i) {
        const std::string n = std::to_string(i);
        outline.push_back({"s" + n, {{"l" + n, blankLayer()}}});
    }
    return showRecord(outline);
}

// How many of the show objects' notifications each thread posted, whoever sent them.
class ModelThreadRecorder {
  public:
    ModelThreadRecorder() {
        for (const std::string_view name :
             {model::kStateDidChange, model::kCompositionDataDidChange,
              model::kCompositionContentDidChange, model::kCompositionLayerListDidChange,
              model::kCompositionSlideListDidChange, model::kSlideLayerListDidChange,
              model::kLayerDataDidChange, model::kLayerMediumCannotBeDecoded}) {
            tokens_.push_back(base::NotificationCenter::defaultCenter().observe(
                std::string(name), nullptr, [this](const base::Notification&) {
                    const std::lock_guard lock(mutex_);
                    ++posts_[std::this_thread::get_id()];
                }));
        }
    }

    std::map<std::thread::id, std::size_t> posts() const {
        const std::lock_guard lock(mutex_);
        return posts_;
    }

  private:
    mutable std::mutex mutex_;
    std::map<std::thread::id, std::size_t> posts_;
    std::vector<base::ScopedObserver> tokens_;
};

using ShowPreparationThreads = ManagerTest;

TEST_F(ShowPreparationThreads, AShowPreparedForTwoOutputsIsAnnouncedOnTheMainThreadAlone) {
    const std::vector<std::shared_ptr<PlaybackManager>> outputs = {makeManager(pictureShow(2), 0),
                                                                   makeManager(pictureShow(2), 1)};
    queue.runUntilIdle();
    state::GScreenState received;
    received.compstate = blankShow(1200);
    received.slideNumber = 700;

    const ModelThreadRecorder recorder;
    for (const auto& output : outputs) {
        output->apply(received, false);
        EXPECT_TRUE(output->isPreparingShow());
    }
    ASSERT_TRUE(turnUntil([&] {
        return std::none_of(outputs.begin(), outputs.end(),
                            [](const auto& output) { return output->isPreparingShow(); });
    }));

    for (const auto& output : outputs) {
        EXPECT_EQ(output->composition()->slides().size(), 1200u);
        EXPECT_EQ(currentSlideID(*output), "s700");
    }
    const auto posts = recorder.posts();
    ASSERT_TRUE(posts.contains(std::this_thread::get_id()));
    EXPECT_EQ(posts.size(), 1u) << "posts from " << posts.size() - 1 << " other threads";

    // Adopted, a slide made on a worker announces its changes like any other.
    const auto slide = outputs.front()->composition()->slides()[699];
    int announced = 0;
    const auto token = base::NotificationCenter::defaultCenter().observe(
        std::string(model::kStateDidChange), slide->notificationSender(),
        [&](const base::Notification&) { ++announced; });
    slide->modifyNew([](model::SlideState& pending) { pending.name = "renamed"; });
    EXPECT_EQ(announced, 1);
}

}  // namespace
}  // namespace tolvane::output::testing
