// The closed loop on the chip model: a channel that starts saturated has
// its LED code lowered until its DC level sits inside the window, and a
// controller sample (phase index first) follows every change.

#include <vector>

#include "gtest/gtest.h"
#include "testing/ppg_sim_fixture.h"

namespace vek::device::palvine::afe {
namespace {

using sensors::afe::ti::PpgController;
using sensors::afe::ti::PpgSensor;

// All-day PPG (operation 100) forced; a strong optical coupling saturates
// the first channel at its starting code.
class PpgLoopTest : public testing::PpgSimFixture {
 protected:
  void SetUp() override {
    SetUpPipeline("+/afe/0/ops\nforce_operation_id=100\n");
    host::Afe4510Model::Optics optics;
    optics.counts_per_drive_code = 200000.0f;
    optics.ambient_counts = 50000.0f;
    model_.SetOptics(optics);
  }
  void TearDown() override { TearDownPipeline(); }
};

TEST_F(PpgLoopTest, ASaturatedChannelSettlesInsideItsWindow) {
  Subscribe(ppg_.controller(), 40, 0, 0x10002);
  Subscribe(ppg_, 40, 200, 0x10001);
  ASSERT_TRUE(device_->timing_engine_running());
  ASSERT_EQ(ppg_.ppg_config().op.id, 100);
  // Five phases: three of two amplifiers with an ambient step each, the
  // one-amplifier pair 3 (with its ambient step) and 4 that shares it (the
  // LED controller's table reads phase 3's LED at 13 and phase 4's at 14).
  ASSERT_EQ(ppg_.ppg_config().fifo_samples_per_frame, 15u);
  ASSERT_EQ(control().state.num_channels, 4);

  // The channel on phase 0: LED at FIFO id 2, ambient at id 0.
  std::vector<uint8_t> codes{control().channels[0].code};
  Run(6000, [&] {
    if (control().channels[0].code != codes.back()) codes.push_back(control().channels[0].code);
  });
  ASSERT_GE(codes.size(), 2u);
  EXPECT_EQ(codes.front(), 12);
  for (size_t i = 1; i < codes.size(); ++i) EXPECT_LT(codes[i], codes[i - 1]);

  // The PPG values: saturated at first, then inside [low, high].
  std::vector<float> dc;
  std::vector<float> controller_phase_ids;
  for (const auto& batch : TakeBatches(PpgSensor::kFrameworkType)) {
    for (const auto& values : batch.values) dc.push_back(values[2] - values[0]);
  }
  ASSERT_GT(dc.size(), 100u);
  EXPECT_GT(dc.front() + 50000, 1747626.0f);
  const auto& ch = control().channels[0];
  EXPECT_GE(dc.back(), static_cast<float>(ch.low_threshold));
  EXPECT_LE(dc.back(), static_cast<float>(ch.high_threshold));
  EXPECT_NE(ch.flags & sensors::afe::ti::clc::kPiFlagSettled, 0);
}

TEST_F(PpgLoopTest, EveryChangeIsFollowedByAControllerSample) {
  Subscribe(ppg_.controller(), 40, 0, 0x10002);
  Subscribe(ppg_, 40, 200, 0x10001);
  ASSERT_TRUE(device_->timing_engine_running());
  uint32_t changes = 0;
  uint8_t code = control().channels[0].code;
  Run(4000, [&] {
    if (control().channels[0].code != code) {
      code = control().channels[0].code;
      ++changes;
    }
  });
  Run(400);
  ASSERT_GE(changes, 1u);
  uint32_t phase0_samples = 0;
  float last_current = -1.0f;
  auto batches = TakeBatches(PpgController::kFrameworkType);
  for (const auto& batch : batches) {
    ASSERT_EQ(batch.dims, 10u);
    for (const auto& values : batch.values) {
      if (values[0] != 0.0f) continue;
      ++phase0_samples;
      last_current = values[1];
    }
  }
  // One at the start for every active phase, then one per change.
  EXPECT_EQ(phase0_samples, changes + 1);
  EXPECT_NEAR(last_current, code * 100.0f / 255.0f, 1e-3);
}

}  // namespace
}  // namespace vek::device::palvine::afe
