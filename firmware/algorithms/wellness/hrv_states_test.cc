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

// Both time hooks read this clock, so time moves only when a test moves it. It starts on a whole
// minute, which puts the first minute event of FeedBeats 60 one-second windows later.
uint64_t g_now_ms = 3600000;
uint64_t Now() { return g_now_ms; }

std::vector<uint32_t> g_events;
void OnEvent(void*, uint32_t id, const void*, size_t) { g_events.push_back(id); }

std::vector<std::vector<uint8_t>> g_rr_records;  // site-data type 3
// Copies the bytes, so that a test can look at a record after the callback has returned. Other
// record types are ignored.
void OnSiteData(void*, uint32_t type, const void* record, size_t size) {
  const auto* b = static_cast<const uint8_t*>(record);
  if (type == 3) g_rr_records.emplace_back(b, b + size);
}
struct SeriesEntry {
  uint32_t series;
  std::vector<hrv_rr_output_t> beats;
};
std::vector<SeriesEntry> g_series;
void OnTimeSeries(void*, uint32_t series, const void* data, size_t size) {
  const auto* b = static_cast<const hrv_rr_output_t*>(data);
  g_series.push_back({series, std::vector<hrv_rr_output_t>(b, b + size / sizeof(hrv_rr_output_t))});
  // The division above would silently drop trailing bytes. A block that is not a whole number of
  // beats gets an impossible series number instead, and the comparison with 4 then fails.
  if (size % sizeof(hrv_rr_output_t) != 0) g_series.back().series = 0xFFFFFFFF;
}

class HrvStatesTest : public ::testing::Test {
 protected:
  // The order matters: the context is initialised before hooks and callbacks are set on it, and
  // the watch is started and put on the wrist last. One test also calls this directly to get a
  // fresh context for its second case.
  void SetUp() override {
    g_events.clear();
    g_rr_records.clear();
    g_series.clear();
    g_now_ms = 3600000;
    // 64-bit words give the context 8-byte alignment. The division rounds down, so the extra two
    // words cover the remainder: 100 bytes give 12 + 2 words, which is 112 bytes.
    storage_.assign(algo_get_context_byte_size() / 8 + 2, 0);
    ctx_ = reinterpret_cast<sAlgorithmContext*>(storage_.data());
    ASSERT_EQ(algo_init_unsafe(ctx_), 0);
    ASSERT_EQ(algo_set_time_hooks_unsafe(ctx_, Now, Now), 0);
    for (uint32_t id = 0; id < ALGO_NUM_EVENTS; ++id)
      algo_set_event_callback_unsafe(ctx_, id, OnEvent);
    ASSERT_EQ(algo_start_unsafe(ctx_), 0);
    ASSERT_EQ(algo_set_offwrist_unsafe(ctx_, 0), 0);
  }
  // Drops the events raised by enabling, so that a test sees those of its own steps alone.
  void EnableHrv() {
    ASSERT_EQ(algo_enable_processing_unsafe(ctx_, ALGO_ID_HRV, 1), 0);
    g_events.clear();
  }
  // Feeds the PPG of `rr` through the HRV subset, window by window, with
  // the one-second notification after each and the minute event on the
  // minute; returns the feature events (81).
  int FeedBeats(const std::vector<uint16_t>& rr) {
    // The trace begins at the current fake time, so a second call continues where the first left
    // the clock. Samples that do not fill a last window are not fed.
    const hrv_test::PpgTrace t = hrv_test::MakePpg(rr, g_now_ms);
    std::vector<int16_t> still(HRM_SAMPLES, 0), gravity(HRM_SAMPLES, 4096);
    hrm_signal_t signal;
    std::memset(&signal, 0, sizeof signal);
    int features = 0;
    for (size_t i = 0; i + HRM_SAMPLES <= t.ppg.size(); i += HRM_SAMPLES) {
      for (int k = 0; k < HRM_SAMPLES; ++k) signal.values[k] = static_cast<uint32_t>(t.ppg[i + k]);
      hrm_window_t w;
      std::memset(&w, 0, sizeof w);
      w.signal[0] = &signal;
      w.valid = 1;
      // x and y share one zero buffer and z is constant: the window carries no motion that could
      // disturb the beats.
      w.x = still.data();
      w.y = still.data();
      w.z = gravity.data();
      w.start_ms = t.time_ms[i];
      hrv_process_samples(ctx_, &w);
      // The clock moves to the end of the window before update_time and the notification, since a
      // window is complete only one second after its first sample.
      g_now_ms = t.time_ms[i] + 1000;
      update_time(ctx_);
      broadcast_notification(ctx_, 4);
      if ((g_now_ms / 1000) % 60 == 0) {
        hrv_process_60sec_event(ctx_);
        // Counts and then clears once a minute, so no event is counted twice. Events after the
        // last whole minute are not counted.
        features += std::count(g_events.begin(), g_events.end(), 81u);
        g_events.clear();
      }
    }
    return features;
  }
  const hrv_object_t* hrv() const { return &ctx_->hrv_algo; }
  const mode_manager_t* mm() { return algo_get_mode_manager(ctx_); }
  // Keeps the order of arrival and leaves out other ids, so that tests can compare the exact
  // sequence without depending on unrelated events.
  std::vector<uint32_t> BreathingEvents() const {
    std::vector<uint32_t> out;
    for (uint32_t e : g_events)
      if (e >= 30 && e <= 32) out.push_back(e);
    return out;
  }

  std::vector<uint64_t> storage_;
  sAlgorithmContext* ctx_ = nullptr;
};

// The HRV bit in the heart-rate preprocessor's registrations has to follow the state: set on the
// wrist, gone off the wrist, back on return and gone again after disabling. A bit left behind
// would keep the client registered for an algorithm that no longer runs.
TEST_F(HrvStatesTest, EnabledOnTheWristRunsAndFollowsTheWrist) {
  EnableHrv();
  EXPECT_EQ(hrv()->state, HRV_STATE_ONWRIST);
  EXPECT_EQ(hrv()->active, 1);
  // The mask is built from a 64-bit one, so the shift also holds for algorithm ids of 32 and
  // above.
  EXPECT_TRUE(ctx_->clients[CLIENT_HR_PREPROCESSOR].registered & (1ull << ALGO_ID_HRV));
  ASSERT_EQ(algo_set_offwrist_unsafe(ctx_, 1), 0);
  EXPECT_EQ(hrv()->state, HRV_STATE_OFFWRIST);
  EXPECT_FALSE(ctx_->clients[CLIENT_HR_PREPROCESSOR].registered & (1ull << ALGO_ID_HRV));
  ASSERT_EQ(algo_set_offwrist_unsafe(ctx_, 0), 0);
  EXPECT_EQ(hrv()->state, HRV_STATE_ONWRIST);
  ASSERT_EQ(algo_enable_processing_unsafe(ctx_, ALGO_ID_HRV, 0), 0);
  EXPECT_EQ(hrv()->state, HRV_STATE_COMMON_TEARDOWN);
  EXPECT_FALSE(ctx_->clients[CLIENT_HR_PREPROCESSOR].registered & (1ull << ALGO_ID_HRV));
}

// Walks one session through both state machines, which must change together: calibrating, active,
// then back to all day with HRV still on the wrist. Events are cleared between the steps, so each
// comparison covers a single transition.
TEST_F(HrvStatesTest, BreathingSessionFromAllDay) {
  EnableHrv();
  ASSERT_EQ(mm()->state, MM_ALL_DAY);
  mode_manager_process_signal(ctx_, 33);  // breathing start
  EXPECT_EQ(mm()->state, MM_BREATHE_CALIBRATION);
  EXPECT_EQ(hrv()->state, HRV_STATE_CALIBRATING);
  EXPECT_EQ(BreathingEvents(), (std::vector<uint32_t>{30, 31, 32}));
  g_events.clear();
  // Calling the callback directly stands for a finished calibration, so the test needs no PPG. The
  // value passed must arrive unchanged in calibration_value.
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

// The app can cut calibration short: HRV then stores the default value and both machines move on
// as they do after a real calibration. The second interaction checks that a session already
// breathing is not started again.
TEST_F(HrvStatesTest, CalibrationProgressFromTheAppTakesTheDefaultAndStartsBreathing) {
  EnableHrv();
  mode_manager_process_signal(ctx_, 33);
  ASSERT_EQ(hrv()->state, HRV_STATE_CALIBRATING);
  g_events.clear();
  ASSERT_EQ(algo_process_app_interaction(ctx_, 10), 0);  // signal 38
  EXPECT_EQ(BreathingEvents(), (std::vector<uint32_t>{30, 31, 32}));
  EXPECT_EQ(hrv()->calibration_value, HRV_DEFAULT_CALIBRATION);
  EXPECT_EQ(hrv()->state, HRV_STATE_BREATHING);
  EXPECT_EQ(mm()->state, MM_BREATHE_ACTIVE);
  // In the breathing state the app's progress changes nothing.
  g_events.clear();
  ASSERT_EQ(algo_process_app_interaction(ctx_, 10), 0);
  EXPECT_TRUE(BreathingEvents().empty());
}

// HRV is never enabled here, so no calibration can run. One signal has to set the default, raise
// the three events and take the mode manager past calibration to the active state.
TEST_F(HrvStatesTest, BreathingWithoutHrvTakesTheDefaultCalibration) {
  mode_manager_process_signal(ctx_, 33);
  EXPECT_EQ(hrv()->calibration_value, HRV_DEFAULT_CALIBRATION);
  EXPECT_EQ(BreathingEvents(), (std::vector<uint32_t>{30, 31, 32}));
  EXPECT_EQ(mm()->state, MM_BREATHE_ACTIVE);  // signal 39 at once
}

// The session is ended by the wrist state, not by signal 53. No PPG was fed during it, and the
// expected score is 0.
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
  // Adding half the divisor rounds to the nearest lag: 9600 / 248 is about 38.7, so plain integer
  // division would give 38.
  EXPECT_EQ(get_new_lag(40, 2), 39u);       // c = 248: (9600 + 124) / 248
}

TEST_F(HrvStatesTest, SubsetBeatsBecomeFiveMinuteFeatures) {
  EnableHrv();
  // 460 beats of about 800 ms last some 368 seconds, enough for one five-minute span to complete
  // with a minute to spare.
  const int features = FeedBeats(hrv_test::JitteredRr(460));
  // Asks for at least 418 accepted beats out of the 460 fed.
  EXPECT_GE(hrv()->detector.accepted, 0.95 * 440);
  ASSERT_GE(features, 1);
  txalg_hrv_features f;
  std::memcpy(&f, ctx_->hrv.bytes, sizeof f);
  EXPECT_NEAR(f.mean_rr, 800.0, 5.0);
  EXPECT_GT(f.percent_good, 0.9f);
  // Jitter spread evenly over ±20 ms has a standard deviation near 11.8 ms, and successive
  // differences of independent values have √2 times that, about 16.7 ms. The limits of 10 and 25
  // lie around this value.
  EXPECT_GT(f.rmssd_5_95, 10.0f);
  EXPECT_LT(f.rmssd_5_95, 25.0f);
  hrv_rr_output_t out[HRV_RR_OUTPUT];
  hrv_get_1hz_rr_buffer(ctx_, out);
  // The true intervals lie within 20 ms of 800, which leaves 5 ms for the detector's timing error.
  EXPECT_NEAR(out[0].rr_ms, 800, 25);
  EXPECT_EQ(out[0].time_ms - out[1].time_ms, out[0].rr_ms);
}

// The 1 Hz RR output goes out as time series 4 every second on the wrist:
// four beats, newest first, each the previous one's time plus its interval.
TEST_F(HrvStatesTest, RrOutputIsPublishedAsTimeSeries4OnTheWrist) {
  ASSERT_EQ(algo_set_time_series_callback_unsafe(ctx_, OnTimeSeries), 0);
  EnableHrv();
  // 40 beats take about 32 seconds, and the trace adds a second before and two after them. That
  // makes about 35 windows with one notification each, so 30 entries leave a little room at the
  // start.
  FeedBeats(hrv_test::JitteredRr(40));
  ASSERT_GE(g_series.size(), 30u);
  const SeriesEntry& last = g_series.back();
  EXPECT_EQ(last.series, 4u);
  ASSERT_EQ(last.beats.size(), static_cast<size_t>(HRV_RR_OUTPUT));
  // Stops one short of the end, because each beat is compared with the older one after it.
  for (int i = 0; i + 1 < HRV_RR_OUTPUT; ++i) {
    EXPECT_NEAR(last.beats[i].rr_ms, 800, 25);
    EXPECT_EQ(last.beats[i].time_ms - last.beats[i + 1].time_ms, last.beats[i].rr_ms);
  }
  // Off the wrist nothing more is published.
  ASSERT_EQ(algo_set_offwrist_unsafe(ctx_, 1), 0);
  // Cleared after leaving the wrist, so the check covers the following notification alone.
  g_series.clear();
  broadcast_notification(ctx_, 4);
  EXPECT_TRUE(g_series.empty());
}

// RR packet records (site-data type 3, 244 bytes) leave only while sleep
// stages are enabled (site flag bit 15); HRV itself runs either way.
TEST_F(HrvStatesTest, RrRecordsNeedSleepStagesEnabled) {
  struct Case {
    uint16_t flags;
    bool records;
  };
  // The two flag words differ in bit 15 alone (0xC000 is bits 15 and 14, 0x4000 is bit 14), so a
  // difference in records can come from no other flag.
  for (const Case c : {Case{0xC000, true}, Case{0x4000, false}}) {
    // Builds a new context and empties the collected records, so the second case inherits nothing
    // from the first. The callback and site settings must therefore be set again after it.
    SetUp();
    ASSERT_EQ(algo_set_site_data_callback_unsafe(ctx_, OnSiteData), 0);
    const algo_site_settings_t site = {c.flags, 0};
    ASSERT_EQ(algo_set_site_settings_unsafe(ctx_, &site), 0);
    EnableHrv();
    FeedBeats(hrv_test::JitteredRr(400));
    // 400 beats, of which at least 361 must be accepted in both cases. This shows that missing
    // records come from the flag and not from missing beats.
    EXPECT_GE(hrv()->detector.accepted, 0.95 * 380) << c.flags;
    EXPECT_EQ(!g_rr_records.empty(), c.records) << c.flags;
    for (const auto& r : g_rr_records) {
      ASSERT_EQ(r.size(), 244u);
      uint32_t time_s = 0;
      std::memcpy(&time_s, r.data(), 4);
      EXPECT_LE(time_s, g_now_ms / 1000);
      EXPECT_NE(r[4], 0);  // the first segment's value count
    }
  }
}

}  // namespace
