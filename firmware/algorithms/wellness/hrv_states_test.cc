// The HRV algorithm in the library: its state machine with the mode
// manager's breathing session, the HRV subset and the five-minute features.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "gtest/gtest.h"
#include "hrv_test_signals.h"
#include "wellness/algo.h"
#include "wellness/mode_manager.h"
#include "wellness_internal.h"

namespace {

uint64_t g_now_ms = 3600000;
uint64_t Now() { return g_now_ms; }

std::vector<uint32_t> g_events;
void OnEvent(void*, uint32_t id, const void*, size_t) { g_events.push_back(id); }

class HrvStatesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_events.clear();
    g_now_ms = 3600000;
    storage_.assign(algo_get_context_byte_size() / 8 + 2, 0);
    ctx_ = reinterpret_cast<sAlgorithmContext*>(storage_.data());
    ASSERT_EQ(algo_init_unsafe(ctx_), 0);
    ASSERT_EQ(algo_set_time_hooks_unsafe(ctx_, Now, Now), 0);
    for (uint32_t id = 0; id < ALGO_NUM_EVENTS; ++id) algo_set_event_callback_unsafe(ctx_, id, OnEvent);
    ASSERT_EQ(algo_start_unsafe(ctx_), 0);
    ASSERT_EQ(algo_set_offwrist_unsafe(ctx_, 0), 0);
  }
  void EnableHrv() {
    ASSERT_EQ(algo_enable_processing_unsafe(ctx_, ALGO_HRV, 1), 0);
    g_events.clear();
  }
  const hrv_object_t* hrv() const { return &ctx_->hrv_algo; }
  const mode_manager_t* mm() { return algo_get_mode_manager(ctx_); }
  std::vector<uint32_t> BreathingEvents() const {
    std::vector<uint32_t> out;
    for (uint32_t e : g_events)
      if (e >= 30 && e <= 32) out.push_back(e);
    return out;
  }

  std::vector<uint64_t> storage_;
  sAlgorithmContext* ctx_ = nullptr;
};

TEST_F(HrvStatesTest, EnabledOnTheWristRunsAndFollowsTheWrist) {
  EnableHrv();
  EXPECT_EQ(hrv()->state, HRV_STATE_ONWRIST);
  EXPECT_EQ(hrv()->active, 1);
  EXPECT_TRUE(ctx_->clients[CLIENT_HR_PREPROCESSOR].registered & (1ull << ALGO_HRV));
  ASSERT_EQ(algo_set_offwrist_unsafe(ctx_, 1), 0);
  EXPECT_EQ(hrv()->state, HRV_STATE_OFFWRIST);
  EXPECT_FALSE(ctx_->clients[CLIENT_HR_PREPROCESSOR].registered & (1ull << ALGO_HRV));
  ASSERT_EQ(algo_set_offwrist_unsafe(ctx_, 0), 0);
  EXPECT_EQ(hrv()->state, HRV_STATE_ONWRIST);
  ASSERT_EQ(algo_enable_processing_unsafe(ctx_, ALGO_HRV, 0), 0);
  EXPECT_EQ(hrv()->state, HRV_STATE_COMMON_TEARDOWN);
  EXPECT_FALSE(ctx_->clients[CLIENT_HR_PREPROCESSOR].registered & (1ull << ALGO_HRV));
}

TEST_F(HrvStatesTest, BreathingSessionFromAllDay) {
  EnableHrv();
  ASSERT_EQ(mm()->state, MM_ALL_DAY);
  mode_manager_process_signal(ctx_, 33);  // breathing start
  EXPECT_EQ(mm()->state, MM_BREATHE_CALIBRATION);
  EXPECT_EQ(hrv()->state, HRV_STATE_CALIBRATING);
  EXPECT_EQ(BreathingEvents(), (std::vector<uint32_t>{30, 31, 32}));
  g_events.clear();
  prv_calibration_callback(ctx_, 7200, 1);  // calibration done
  EXPECT_EQ(BreathingEvents(), (std::vector<uint32_t>{30}));
  EXPECT_EQ(hrv()->calibration_value, 7200);
  EXPECT_EQ(mm()->state, MM_BREATHE_ACTIVE);
  EXPECT_EQ(hrv()->state, HRV_STATE_BREATHING);
  g_events.clear();
  mode_manager_process_signal(ctx_, 53);  // breathing end
  EXPECT_EQ(BreathingEvents(), (std::vector<uint32_t>{32}));
  EXPECT_EQ(hrv()->state, HRV_STATE_ONWRIST);
  EXPECT_EQ(mm()->state, MM_ALL_DAY);
  EXPECT_FALSE(Txalg_Hrv_isSessionActive(hrv()));
}

TEST_F(HrvStatesTest, BreathingWithoutHrvTakesTheDefaultCalibration) {
  mode_manager_process_signal(ctx_, 33);
  EXPECT_EQ(hrv()->calibration_value, HRV_DEFAULT_CALIBRATION);
  EXPECT_EQ(BreathingEvents(), (std::vector<uint32_t>{30, 31, 32}));
  EXPECT_EQ(mm()->state, MM_BREATHE_ACTIVE);  // signal 39 at once
}

TEST_F(HrvStatesTest, LeavingTheWristEndsTheSessionWithItsScore) {
  EnableHrv();
  mode_manager_process_signal(ctx_, 33);
  prv_calibration_callback(ctx_, 7200, 1);
  ASSERT_EQ(hrv()->state, HRV_STATE_BREATHING);
  ASSERT_EQ(algo_set_offwrist_unsafe(ctx_, 1), 0);
  EXPECT_EQ(hrv()->state, HRV_STATE_OFFWRIST);
  EXPECT_EQ(hrv()->score, 0);
  EXPECT_FALSE(Txalg_Hrv_isSessionActive(hrv()));
}

TEST(HrvLagTest, LagIsClampedTo24To60) {
  EXPECT_EQ(get_new_lag(0, 7), 24u);
  EXPECT_EQ(get_new_lag(0, 0), 24u);
  EXPECT_EQ(get_new_lag(1000, 1000), 24u);  // c large: the ratio falls
  EXPECT_EQ(get_new_lag(100000, 0), 60u);   // large a with b = 0
  EXPECT_EQ(get_new_lag(40, 2), 39u);       // c = 248: (9600 + 124) / 248
}

TEST_F(HrvStatesTest, SubsetBeatsBecomeFiveMinuteFeatures) {
  EnableHrv();
  const std::vector<uint16_t> rr = hrv_test::JitteredRr(460);
  const hrv_test::PpgTrace t = hrv_test::MakePpg(rr, g_now_ms);
  std::vector<int16_t> still(HRM_SAMPLES, 0), gravity(HRM_SAMPLES, 4096);
  hrm_signal_t signal;
  std::memset(&signal, 0, sizeof signal);
  size_t i = 0;
  int features = 0;
  for (; i + HRM_SAMPLES <= t.ppg.size(); i += HRM_SAMPLES) {
    for (int k = 0; k < HRM_SAMPLES; ++k) signal.values[k] = static_cast<uint32_t>(t.ppg[i + k]);
    hrm_window_t w;
    std::memset(&w, 0, sizeof w);
    w.signal[0] = &signal;
    w.valid = 1;
    w.x = still.data();
    w.y = still.data();
    w.z = gravity.data();
    w.start_ms = t.time_ms[i];
    hrv_process_samples(ctx_, &w);
    g_now_ms = t.time_ms[i] + 1000;
    if ((g_now_ms / 1000) % 60 == 0) {
      update_time(ctx_);
      hrv_process_60sec_event(ctx_);
      features += std::count(g_events.begin(), g_events.end(), 81u);
      g_events.clear();
    }
  }
  EXPECT_GE(hrv()->detector.accepted, 0.95 * 440);
  ASSERT_GE(features, 1);
  txalg_hrv_features f;
  std::memcpy(&f, ctx_->hrv.bytes, sizeof f);
  EXPECT_NEAR(f.mean_rr, 800.0, 5.0);
  EXPECT_GT(f.percent_good, 0.9f);
  EXPECT_GT(f.rmssd_5_95, 10.0f);
  EXPECT_LT(f.rmssd_5_95, 25.0f);
  hrv_rr_output_t out[HRV_RR_OUTPUT];
  hrv_get_1hz_rr_buffer(ctx_, out);
  EXPECT_NEAR(out[0].rr_ms, 800, 25);
  EXPECT_EQ(out[0].time_ms - out[1].time_ms, out[0].rr_ms);
}

}  // namespace
