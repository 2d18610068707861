#pragma once

// The harness as a test fixture.

#include <vector>

#include "audio_doubles.h"
#include "gtest/gtest.h"

namespace vek::mf_services::audio::test {

class AudioFixture : public ::testing::Test, public AudioHarness {
 protected:
  void Channel(std::vector<uint8_t> bytes, pw::Status expected = pw::OkStatus()) {
    EXPECT_EQ(ChannelStatus(bytes.data(), bytes.size()), expected);
  }
};

}  // namespace vek::mf_services::audio::test
