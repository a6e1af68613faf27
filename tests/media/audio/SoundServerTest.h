#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "media/audio/PrivateSoundServer.h"

namespace tolvane::media::audio {

// A test that plays into a sound server of its own, which every client it makes finds through
// PULSE_SERVER. A machine without PulseAudio fails the test rather than skipping it.
class SoundServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string failure = server_.start();
        ASSERT_EQ(failure, "") << "the test needs its own PulseAudio server";
        setenv("PULSE_SERVER", server_.address().c_str(), 1);
    }

    void TearDown() override { unsetenv("PULSE_SERVER"); }

    PrivateSoundServer server_;
};

}  // namespace tolvane::media::audio
