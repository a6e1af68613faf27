// A large show reaching two outputs is prepared on worker threads beside the main thread. This
// executable is small enough for the ThreadSanitizer tree to build and run too, which sees
// whatever the workers and the main thread share without handing it over.
#include <map>
#include <mutex>
#include <thread>

#include "ManagerFixture.h"
#include "model/CueMark.h"
#include "model/ModelNotifications.h"
#include "output/manager/ShowPreparation.h"

namespace tolvane::output::testing {
namespace {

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

TEST_F(ShowPreparationThreads, AShowsItemTableIsMadeOnTheWorkerAndAdoptedAsItIs) {
    // The show holds s1 and s2 already: those are kept, not made again.
    const auto owner = show(pictureShow(2));
    const auto before = owner->slides();
    model::CompositionState next = blankShow(1200);
    next.items->insert(model::ItemID::forCue("c1"));
    state::GScreenState received;
    received.compstate = next;

    std::optional<PreparedShow> prepared;
    const std::atomic<bool> cancelled{false};
    std::thread worker([&, current = owner->state()] {
        prepared = prepareShow(current, received, owner, cancelled);
    });
    worker.join();
    ASSERT_TRUE(prepared && prepared->items);
    std::vector<model::Slide*> made;
    for (const auto& [identifier, item] : *prepared->items) {
        if (const auto* slide = std::get_if<std::shared_ptr<model::Slide>>(&item)) {
            made.push_back(slide->get());
        }
    }
    ASSERT_EQ(made.size(), 1200u);

    owner->offerPreparedSlides(std::move(prepared->slides));
    owner->offerPreparedItems(std::move(prepared->items));
    owner->readState(std::move(prepared->part));

    ASSERT_EQ(owner->items().size(), 1201u);
    const auto& slides = owner->slides();
    ASSERT_EQ(slides.size(), 1200u);
    // The show's own slide where it had one; elsewhere the very slide the worker made.
    std::vector<std::size_t> otherThanExpected;
    for (std::size_t i = 0; i < slides.size(); ++i) {
        const bool kept = i < before.size();
        if ((kept && (made[i] || slides[i] != before[i])) ||
            (!kept && (!made[i] || slides[i].get() != made[i]))) {
            otherThanExpected.push_back(i + 1);
        }
    }
    EXPECT_TRUE(otherThanExpected.empty())
        << otherThanExpected.size() << " slides, the first at " << otherThanExpected.front();
    EXPECT_TRUE(std::holds_alternative<std::shared_ptr<model::CueMark>>(owner->items().at("c1")));
    EXPECT_NE(std::get<std::shared_ptr<model::CueMark>>(owner->items().at("c1")), nullptr);
}

TEST_F(ShowPreparationThreads, APreparationAdoptedIsLetGoOfOffTheMainThread) {
    std::shared_ptr<const void> handedOver;
    auto s = services();
    s.releaseAside = [&](std::shared_ptr<const void> held) { handedOver = std::move(held); };
    const auto output = PlaybackManager::make(show(pictureShow(2)), 0, std::move(s));
    managers.push_back(output);
    queue.runUntilIdle();
    state::GScreenState received;
    received.compstate = blankShow(1200);

    output->apply(received, false);
    ASSERT_TRUE(turnUntil([&] { return !output->isPreparingShow(); }));
    EXPECT_EQ(output->composition()->slides().size(), 1200u);

    // The main thread kept nothing of it: the worker it went to drops the show's record.
    ASSERT_NE(handedOver, nullptr);
    EXPECT_EQ(handedOver.use_count(), 1);
    std::thread([held = std::move(handedOver)]() mutable { held.reset(); }).join();
}

// The worker reads the show's record as it was when the show came, while the main thread goes
// on changing it: the main thread's change copies the record the worker still reads.
TEST_F(ShowPreparationThreads, TheMainThreadChangesTheShowWhileTheWorkerReadsIt) {
    const auto output = makeManager(blankShow(1200), 0);
    queue.runUntilIdle();
    state::GScreenState received;
    received.compstate = blankShow(1300);
    received.slideNumber = 1250;

    output->apply(received, false);
    ASSERT_TRUE(output->isPreparingShow());
    output->composition()->modifyNew(
        [](model::CompositionState& pending) { pending.mediaBase = "changed meanwhile"; });
    ASSERT_TRUE(turnUntil([&] { return !output->isPreparingShow(); }));

    EXPECT_EQ(output->composition()->slides().size(), 1300u);
    EXPECT_EQ(currentSlideID(*output), "s1250");
    EXPECT_EQ(output->composition()->state().mediaBase, "changed meanwhile");
}

}  // namespace
}  // namespace tolvane::output::testing
