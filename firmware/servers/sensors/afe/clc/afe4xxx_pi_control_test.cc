// The LED controllers: the code rule and its limits, settling, leaders,
// carry-over between operations and the generated tables.

#include <array>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "vek/sensors/afe/ti/clc/afe4xxx_pi_control.h"

namespace vek::sensors::afe::ti::clc {
namespace {

// Holds the set_current calls in order. MakeControl clears it before the start, so the first
// entries are the start's own announcements.
std::vector<std::pair<uint8_t, uint8_t>> g_calls;  // (phase number, code)

void Record(afe4xxx_pi_control_s*, uint8_t phase_number, uint8_t code) {
  g_calls.emplace_back(phase_number, code);
}

// A control over one operation's table, full scale 100 mA.
afe4xxx_pi_control_s MakeControl(afe4xxx_pi_control_init_fn init, uint32_t full_scale_ua = 100000) {
  // Full scale, period and callback go in before clc_operation_init, which uses the callback to
  // announce the starting codes. No previous control is given, so no code is carried.
  afe4xxx_pi_control_s control{};
  control.state.full_scale_current_ua = full_scale_ua;
  control.state.sample_period_ns = 40000000;
  control.control_enabled = true;
  control.set_current = &Record;
  g_calls.clear();
  clc_operation_init(&control, nullptr, init);
  return control;
}

// Operation 101's first channel: profile C, LED at FIFO id 1, ambient at 0.
TEST(PiControlTest, CodeRuleAndLimits) {
  struct Case {
    const char* what;
    uint8_t code;
    int32_t led, ambient;
    uint8_t expected;
  };
  // With a target of 873813, the first case gives 873813 * 200 / 1700000 = 102.8, cut to 102. The
  // second would give 29, but 1.5 * 10 limits it to 15.
  const Case kCases[] = {
      {"above the window", 200, 1700000, 0, 102},
      {"below, capped at 1.5 x", 10, 300000, 0, 15},
      {"code 1 far below the target grows to 2", 1, 1000, 0, 2},
      {"LED and ambient saturated halve", 100, 1800000, 1800000, 50},
      {"inside the window", 100, 800000, 0, 100},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // A fresh control per case starts in settle state 1, with no flags left from the case before.
    afe4xxx_pi_control_s control = MakeControl(&afe4xxx_pi_control_init_op101);
    control.channels[0].code = c.code;
    std::array<int32_t, 16> values{};
    values[0] = c.ambient;
    values[1] = c.led;
    // The first step after the start only arms the channel.
    afe4xxx_pi_control_on_sample(&control, 1u, values.data(), true);
    EXPECT_EQ(control.channels[0].code, c.code);
    afe4xxx_pi_control_on_sample(&control, 1u, values.data(), true);
    EXPECT_EQ(control.channels[0].code, c.expected);
  }
}

TEST(PiControlTest, AChangedChannelSitsOutAStepAndSettlesTenStepsLater) {
  afe4xxx_pi_control_s control = MakeControl(&afe4xxx_pi_control_init_op101);
  std::array<int32_t, 16> values{};
  values[1] = 1700000;
  afe4xxx_pi_control_on_sample(&control, 1u, values.data(), true);  // arms
  // Set after arming, so that the next step, the first one allowed to control, makes the change
  // from 200 to 102.
  control.channels[0].code = 200;
  afe4xxx_pi_control_on_sample(&control, 1u, values.data(), true);
  ASSERT_EQ(control.channels[0].code, 102);
  EXPECT_EQ(control.channels[0].settle_state, 1);
  // The dc is still above the window, but settle state 1 clears the ready flag, so code 102 must
  // stay.
  afe4xxx_pi_control_on_sample(&control, 1u, values.data(), true);  // sits out
  EXPECT_EQ(control.channels[0].code, 102);
  values[1] = 800000;  // now inside the window
  // The step that sat out was the first of ten, so the count goes on from 2. The flag is tested
  // before each step and must appear only after the tenth. The dc has to be inside the window
  // here, as another code change would restart the count.
  for (int step = 2; step <= 10; ++step) {
    EXPECT_EQ(control.channels[0].flags & kPiFlagSettled, 0) << step;
    afe4xxx_pi_control_on_sample(&control, 1u, values.data(), true);
  }
  EXPECT_NE(control.channels[0].flags & kPiFlagSettled, 0);
}

TEST(PiControlTest, StepsRunPerBatchOverTheFramesSinceTheLast) {
  afe4xxx_pi_control_s control = MakeControl(&afe4xxx_pi_control_init_op101);
  std::array<int32_t, 16> values{};
  // Five frames only count; the sixth is processed and includes itself, hence 6 * 40 ms.
  for (int i = 0; i < 5; ++i) afe4xxx_pi_control_on_sample(&control, 1u, values.data(), false);
  afe4xxx_pi_control_on_sample(&control, 1u, values.data(), true);
  EXPECT_FLOAT_EQ(control.state.last_dt_s, 6 * 0.040f);
  EXPECT_EQ(control.state.frames_since_step, 0);
}

TEST(PiControlTest, ALeaderCarriesItsFollower) {
  afe4xxx_pi_control_s control = MakeControl(&afe4xxx_pi_control_init_op554);
  ASSERT_EQ(control.channels[1].link, AFE4XXX_PI_LINK_LEADER);
  ASSERT_EQ(control.channels[0].link, AFE4XXX_PI_LINK_FOLLOWER);
  std::array<int32_t, 32> values{};
  values[4] = 100000;  // far below the target: up by at most 2.5 x
  // Mask bit 1 selects the leader alone; this step only arms it.
  afe4xxx_pi_control_on_sample(&control, 1u << 1, values.data(), true);
  control.channels[1].code = 40;
  g_calls.clear();
  // 2.5 * 40 would allow 100, so a result of 60 shows that max_code has the last word.
  control.channels[1].max_code = 60;
  afe4xxx_pi_control_on_sample(&control, 1u << 1, values.data(), true);
  // The leader, at phase 2, is announced before its follower at phase 1, and both get the same
  // code.
  EXPECT_EQ(g_calls, (std::vector<std::pair<uint8_t, uint8_t>>{{2, 60}, {1, 60}}));
  EXPECT_EQ(control.channels[0].code, 60);
}

TEST(PiControlTest, CarryOverKeepsTheCurrentOfEachKey) {
  // Operation 103 at 150 mA full scale, then 100 at 100 mA: key 3 moves.
  for (const auto& [before, after] : {std::pair<uint8_t, uint8_t>{100, 150}, {200, 255}}) {
    // Key 3 sits at index 4 here and at index 1 in the next operation, so the match must go by
    // key. The scale is 150000 / 100000 = 1.5: 100 becomes 150, and 200 becomes 300, held at 255.
    afe4xxx_pi_control_s previous = MakeControl(&afe4xxx_pi_control_init_op103, 150000);
    ASSERT_EQ(previous.channels[4].channel_key, 3);
    previous.channels[4].code = before;
    afe4xxx_pi_control_s next{};
    next.state.full_scale_current_ua = 100000;
    next.set_current = &Record;
    g_calls.clear();
    EXPECT_EQ(clc_operation_init(&next, &previous, &afe4xxx_pi_control_init_op100), 4);
    ASSERT_EQ(next.channels[1].channel_key, 3);
    EXPECT_EQ(next.channels[1].code, after);
    // Every channel announces its starting code, in order.
    ASSERT_EQ(g_calls.size(), 4u);
    EXPECT_EQ(g_calls[1], (std::pair<uint8_t, uint8_t>{2, after}));
    EXPECT_EQ(g_calls[0], (std::pair<uint8_t, uint8_t>{1, 18}));  // key 2: 12 at 150 mA
  }
}

TEST(PiControlTest, GeneratedTablesHoldTheirProfiles) {
  afe4xxx_pi_control_s control = MakeControl(&afe4xxx_pi_control_init_op113);
  ASSERT_EQ(control.state.num_channels, 6);
  const afe4xxx_pi_control_channel_state_s& two = control.channels[4];
  EXPECT_EQ(two.mode, AFE4XXX_PI_MODE_HR_CADENCE_LOCK);
  EXPECT_TRUE(two.two_ambients);
  EXPECT_EQ(two.ambient2_fifo_id, 20);
  EXPECT_EQ(two.target_dc, 873813);
  EXPECT_FLOAT_EQ(two.max_step_factor, 2.5f);
  // An operation without channels is valid and gives an empty control.
  EXPECT_EQ(MakeControl(&afe4xxx_pi_control_init_op102).state.num_channels, 0);
  EXPECT_EQ(MakeControl(&afe4xxx_pi_control_init_op133).channels[9].offset, -1500);
  const afe4xxx_pi_control_s op554 = MakeControl(&afe4xxx_pi_control_init_op554);
  EXPECT_EQ(op554.channels[0].target_dc, 8738130);
  EXPECT_EQ(op554.channels[2].raw_saturation_threshold, 7689554);
}

TEST(PiControlTest, OffsetAndCtrConversions) {
  EXPECT_EQ(afe4xxx_pi_control_get_channel_offset_adc(-1500, 0, 250000), -1310719);
  EXPECT_EQ(afe4xxx_pi_control_get_channel_offset_adc(100, 100, 250000), 0);
  // 4705 uA is code 12 at 100 mA full scale: 100000 * 12 / 255, cut to a whole number.
  EXPECT_EQ(afe4xxx_pi_control_calculate_ctr(873813.0f, 4705.0f, 250000), 212);
  // The ratio is far below 1 here and is raised to 1.
  EXPECT_EQ(afe4xxx_pi_control_calculate_ctr(1.0f, 4705.0f, 250000), 1);
  // A zero drive has no ratio; it reads as the smallest one.
  EXPECT_EQ(afe4xxx_pi_control_calculate_ctr(873813.0f, 0.0f, 250000), 1);
}

TEST(PiControlDeathTest, NullsAreFatal) {
  afe4xxx_pi_control_s control{};
  EXPECT_DEATH(clc_operation_init(&control, nullptr, nullptr), "Check failed");
  // previous has a full scale of 0, from which no carry-over scale can be formed.
  afe4xxx_pi_control_s previous{};
  EXPECT_DEATH(clc_operation_init(&control, &previous, &afe4xxx_pi_control_init_op100),
               "Check failed");
}

}  // namespace
}  // namespace vek::sensors::afe::ti::clc
