/*
 * Shared helpers for the model tests: builders for ordered ID sets and named layer records, and a
 * fixture that gives each test its own staging directory, a fake media container over that
 * directory, and a recorder of model notifications. SetUp must run before makeComposition, because
 * the composition is built on the container made there. TearDown removes the directory afterwards.
 */
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>

#include <unistd.h>

#include "FakeMediaServices.h"
#include "NotificationRecorder.h"
#include "model/Composition.h"
#include "model/CueMark.h"
#include "model/Layer.h"
#include "model/ModelNotifications.h"
#include "model/Slide.h"

namespace tolvane::model::testing {

// Copies the list into an ordered set in the given order. Tests rely on that order when they
// compare it with the order of the built layers.
inline base::OrderedSet<std::string> ids(std::initializer_list<std::string> list) {
    base::OrderedSet<std::string> set;
    for (const auto& s : list) {
        set.insert(s);
    }
    return set;
}

inline base::OrderedSet<ItemID> items(std::initializer_list<ItemID> list) {
    base::OrderedSet<ItemID> set;
    for (const auto& i : list) {
        set.insert(i);
    }
    return set;
}

inline LayerState layerNamed(std::string name) {
    LayerState s;
    s.name = std::move(name);
    return s;
}

inline const void* sender(const void* object) {
    return object;
}

// A composition on a fake container, and a recorder of every model notification.
class ShowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process ID and the current test's name keep the directory apart per process and per
        // test, so parallel runs and later tests don't share files.
        staging = std::filesystem::temp_directory_path() /
                  ("tolvane-model-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(staging);
        container = std::make_shared<FakeMediaContainer>(MediaCachePolicy::persistent, staging);
    }
    void TearDown() override {
        // The error_code overload keeps a failed removal from throwing during teardown.
        std::error_code ec;
        std::filesystem::remove_all(staging, ec);
    }

    std::shared_ptr<Composition> makeComposition(const std::optional<CompositionState>& record) {
        return Composition::make(container, nullptr, record);
    }

    // Returns null both when the ID is missing and when the item under it holds something other
    // than a slide.
    static std::shared_ptr<Slide> slideOf(const Composition& c, const std::string& id) {
        auto it = c.items().find(id);
        if (it == c.items().end()) {
            return nullptr;
        }
        const auto* s = std::get_if<std::shared_ptr<Slide>>(&it->second);
        return s ? *s : nullptr;
    }

    std::filesystem::path staging;
    std::shared_ptr<FakeMediaContainer> container;
    FakeFrameSourceFactory factory;
    NotificationRecorder recorder{kStateDidChange,
                                  kCompositionDataDidChange,
                                  kCompositionContentDidChange,
                                  kCompositionLayerListDidChange,
                                  kCompositionSlideListDidChange,
                                  kSlideLayerListDidChange,
                                  kLayerDataDidChange};
};

}  // namespace tolvane::model::testing
