// The heart-rate algorithm inside the library: its state machine on the
// wrist state, the mode, the learned tables, the output, and generated
// traces run through the synchroniser and the heart-rate subset.

#include <cstring>
#include <vector>

#include "gtest/gtest.h"
#include "hr_test_signals.h"
#include "wellness/algo.h"
#include "wellness/hr_control.h"
#include "wellness_internal.h"

namespace {

// Tests the heart-rate control inside a started library context, partly by calling its functions
// directly and partly by feeding generated traces through the synchroniser. The fixture builds a
// fresh context for each test and points the library's clock at g_now, while events and heart-rate
// records are collected in the globals below. The control module keeps its own file-wide state,
// which outlives a context, so the fixture also clears the host's rate and confidence. Tests that
// need output must put the device on the wrist and enable the algorithm before feeding a trace.
uint64_t g_now = 0;
uint64_t Now() { return g_now; }
std::vector<uint32_t> g_events;
void OnEvent(void*, uint32_t id, const void*, size_t) { g_events.push_back(id); }
std::vector<std::vector<uint8_t>> g_hrm_records;
void OnSiteData(void*, uint32_t type, const void* record, size_t size) {
  // Other record types share this callback and would spoil the size and order checks.
  if (type != HRM_RECORD_SITE_TYPE) return;
  const auto* bytes = static_cast<const uint8_t*>(record);
  g_hrm_records.emplace_back(bytes, bytes + size);
}

class HrControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Ten hours in milliseconds, so times in seconds start at 36000 and not at zero.
    g_now = 10 * 3'600'000;
    g_events.clear();
    g_hrm_records.clear();
    // Whole 64-bit words keep the context aligned; dividing by 8 rounds down, and the 2 extra
    // words more than cover the remainder.
    storage_.assign(algo_get_context_byte_size() / 8 + 2, 0);
    ctx_ = reinterpret_cast<sAlgorithmContext*>(storage_.data());
    ASSERT_EQ(algo_init_unsafe(ctx_), 0);
    ASSERT_EQ(algo_set_time_hooks_unsafe(ctx_, Now, Now), 0);
    for (uint32_t id = 0; id < ALGO_NUM_EVENTS; ++id)
      algo_set_event_callback_unsafe(ctx_, id, OnEvent);
    algo_set_persistent_stats_ptr_unsafe(ctx_, stats_);
    ASSERT_EQ(algo_reset_persistent_stats_unsafe(ctx_, 0, 0), 0);
    ASSERT_EQ(algo_start_unsafe(ctx_), 0);
    // These values live in the module, not in the context, so a host rate set by one test would
    // otherwise be published in the next.
    TxAlg_Hrm_SetExternalConfidence(0);
    TxAlg_Hrm_SetBpm(0);
  }
  void TearDown() override { dev_Reset(); }
  bool Registered(uint32_t client) const {
    return (ctx_->clients[client].registered >> ALGO_ID_HEART_RATE) & 1u;
  }
  // Generated seconds through the synchroniser: the PPG in 5-sample
  // batches, the accelerometer at 100 Hz (each 25 Hz value held for 4
  // samples) in 25-sample batches.
  void Feed(const std::vector<hr_test::Second>& trace, uint64_t* t_ms) {
    algo_measurement_setting_t setting{};
    setting.enabled[0] = setting.enabled[1] = 1;
    setting.channel[0] = {120, 1, 1};
    const uint8_t changed[ALGO_PPG_CHANNELS] = {};
    for (const auto& sec : trace) {
      for (int part = 0; part < 5; ++part) {
        algo_accel_sample_t acc[20];
        for (int k = 0; k < 20; ++k) {
          // Four neighbouring samples share one trace value: part 2 with k = 7 reads index 11.
          const int i = part * 5 + k / 4;
          // The 30 ms shift puts the last of the four copies at the time of the PPG sample with
          // the same index: k = 3 falls on the start of the part, k = 7 on 40 ms. The start time
          // must be at least 30 ms, or the subtraction wraps.
          acc[k].word = ALGO_SAMPLE_WORD(*t_ms + 200 * part + 10 * k - 30, 0);
          acc[k].x = sec.x[i];
          acc[k].y = sec.y[i];
          acc[k].z = sec.z[i];
        }
        hrm_queue_acceleration(acc, 20, 10000);
        algo_ppg_sample_t ppg[5];
        std::memset(ppg, 0, sizeof ppg);
        for (int k = 0; k < 5; ++k) {
          ppg[k].word = ALGO_SAMPLE_WORD(*t_ms + 200 * part + 40 * k, 0);
          // Both values carry the same 1000, so their difference is the trace value.
          ppg[k].p[0] = static_cast<int32_t>(sec.raw[part * 5 + k]) + 1000;
          ppg[k].p[1] = 1000;
        }
        hrm_queue_ppg(ppg, 5, &setting, changed);
        hrm_process_sync_windows(ctx_);
      }
      *t_ms += 1000;
      // Sample times advance in any case; the library's clock moves only for tests that ask for
      // it, such as the one that checks record start times.
      if (advance_clock_) {
        g_now += 1000;
        update_time(ctx_);
      }
    }
  }
  bool advance_clock_ = false;

  std::vector<uint64_t> storage_;
  sAlgorithmContext* ctx_ = nullptr;
  uint8_t stats_[ALGO_PERSISTENT_STATS_BYTES] = {};
};

TEST_F(HrControlTest, EnabledOffTheWristWaitsAndRegistersOnTheWrist) {
  ASSERT_EQ(algo_set_offwrist_unsafe(ctx_, 1), 0);
  ASSERT_EQ(algo_enable_processing_unsafe(ctx_, ALGO_ID_HEART_RATE, 1), 0);
  EXPECT_EQ(ctx_->hrm.current, HRM_STATE_SUSTAINED_OFFWRIST);
  EXPECT_EQ(ctx_->hrm.active, 0);
  EXPECT_FALSE(Registered(CLIENT_HR_PREPROCESSOR));
  EXPECT_FALSE(Registered(CLIENT_ACCEL_20HZ));
  ASSERT_EQ(algo_set_offwrist_unsafe(ctx_, 0), 0);
  EXPECT_EQ(ctx_->hrm.current, HRM_STATE_ONWRIST);
  EXPECT_EQ(ctx_->hrm.active, 1);
  EXPECT_TRUE(Registered(CLIENT_HR_PREPROCESSOR));
  EXPECT_TRUE(Registered(CLIENT_ACCEL_20HZ));
  // A short off-wrist episode keeps the state; leaving deregisters.
  hralgo_get_state()->kf.x = 90 * 256;
  // The Kalman value set above is a marker of 90 bpm with 8 fraction bits; a reset on the way back
  // would wipe it.
  ASSERT_EQ(algo_set_offwrist_unsafe(ctx_, 1), 0);
  EXPECT_EQ(ctx_->hrm.current, HRM_STATE_OFFWRIST);
  EXPECT_FALSE(Registered(CLIENT_HR_PREPROCESSOR));
  ASSERT_EQ(algo_set_offwrist_unsafe(ctx_, 0), 0);
  EXPECT_EQ(ctx_->hrm.current, HRM_STATE_ONWRIST);
  // The marker survives because the return from a short absence skips the reset that a sustained
  // one brings.
  EXPECT_EQ(hralgo_get_state()->kf.x, 90 * 256);
  // Disabling tears the machine down and leaves both clients.
  ASSERT_EQ(algo_enable_processing_unsafe(ctx_, ALGO_ID_HEART_RATE, 0), 0);
  EXPECT_EQ(ctx_->hrm.current, HRM_STATE_COMMON_TEARDOWN);
  EXPECT_FALSE(Registered(CLIENT_HR_PREPROCESSOR));
  EXPECT_FALSE(Registered(CLIENT_ACCEL_20HZ));
}

TEST_F(HrControlTest, EnteringARunningModeRestartsTheTrackersAtTheKalmanRate) {
  TxAlg_Hrm_Init();
  TxAlg_Hrm_setMode(HR_MODE_DEFAULT);
  hr_state_t* s = hralgo_get_state();
  // The rate is held in 1/256 bpm, so 120 bpm is 30720; the trackers take it as a plain float.
  s->kf.x = 120 * 256;
  TxAlg_Hrm_setMode(HR_MODE_RUN);
  EXPECT_FLOAT_EQ(s->model.x, 120.0f);
  EXPECT_FLOAT_EQ(s->pda.estimate, 120.0f);
  // Moved to 140 so that an unwanted restart would show up as 140 in the model instead of 120.
  s->kf.x = 140 * 256;
  TxAlg_Hrm_setMode(HR_MODE_INTERVAL_RUN);  // running to running: no restart
  EXPECT_FLOAT_EQ(s->model.x, 120.0f);
  EXPECT_EQ(TxAlg_Hrm_GetMode(), HR_MODE_INTERVAL_RUN);
}

TEST_F(HrControlTest, WindowAveraging) {
  hrm_win_avg_t avg;
  Txalg_HRM_WinAverage_Init(&avg);
  // Each row holds a message of rate, confidence and timebase, then the expected return, rate and
  // confidence. The second row changes the timebase from 1 to 3; 60, 62 and 64 then average 186 /
  // 3 = 62 with the lowest confidence, 2. The last row opens a new window, so nothing is sent.
  struct {
    hrm_win_message_t in;
    int sent;
    uint8_t bpm, confidence;
  } steps[] = {{{70, 2, 1}, 1, 70, 2},
               {{60, 3, 3}, 0, 0, 0},
               {{62, 2, 3}, 0, 0, 0},
               {{64, 3, 3}, 1, 62, 2},
               {{80, 3, 3}, 0, 0, 0}};
  for (auto& step : steps) {
    // Works on a copy, because a completed window overwrites the message.
    hrm_win_message_t m = step.in;
    EXPECT_EQ(Txalg_HRM_WinAverage_Update(&avg, &m), step.sent) << int(step.in.bpm);
    if (step.sent) {
      EXPECT_EQ(m.bpm, step.bpm);
      EXPECT_EQ(m.confidence, step.confidence);
    }
  }
}

TEST_F(HrControlTest, LearnedTablesPersistAndNotification21ClearsThem) {
  ASSERT_EQ(algo_enable_processing_unsafe(ctx_, ALGO_ID_HEART_RATE, 1), 0);
  hr_state_t* s = hralgo_get_state();
  s->srp.entries[4] = 150 * 256;
  uint8_t record[HR_PERSIST_BYTES];
  hr_algo_save_persist(s, record);
  // The first byte is the record's version, which the last part of this test changes.
  EXPECT_EQ(record[0], 2);
  ASSERT_EQ(set_persistent_state(ctx_, 0, record, sizeof record), 0);
  // Coming on the wrist from a sustained off-wrist period loads them.
  TxAlg_Hrm_Init();
  EXPECT_EQ(s->srp.entries[4], 0);
  TxAlg_Hrm_Init_User_Tables(ctx_);
  EXPECT_EQ(s->srp.entries[4], 150 * 256);
  // Reaches the module because TxAlg_Hrm_Init_User_Tables registered for this notification.
  broadcast_notification(ctx_, 21);
  EXPECT_EQ(s->srp.entries[4], 0);
  // A record of another version is ignored.
  record[0] = 3;
  // The record still carries the learned 150 bpm, so an entry that stays zero shows that nothing
  // was loaded from it.
  EXPECT_EQ(hr_algo_load_persist(s, record), 0);
  EXPECT_EQ(s->srp.entries[4], 0);
}

TEST_F(HrControlTest, SignalAConversion) {
  EXPECT_EQ(hrm_convert_signal_a(436906), 32768u);
  EXPECT_EQ(hrm_convert_signal_a(436906 + 32), 32769u);
  // An excess of 31 is still below one step of 32 and rounds down.
  EXPECT_EQ(hrm_convert_signal_a(436906 + 31), 32768u);
}

TEST_F(HrControlTest, RestAt72ThroughTheSynchroniserIsPublished) {
  ASSERT_EQ(algo_set_offwrist_unsafe(ctx_, 0), 0);
  ASSERT_EQ(algo_enable_processing_unsafe(ctx_, ALGO_ID_HEART_RATE, 1), 0);
  ASSERT_EQ(ctx_->hrm.current, HRM_STATE_ONWRIST);
  dev_Reset();
  hr_test::TraceOptions o;
  const auto trace = hr_test::MakeTrace(45, o);
  uint64_t t = 100'000;
  Feed(trace, &t);
  EXPECT_NEAR(ctx_->hr_bpm, 72, 3);
  EXPECT_GE(ctx_->hr_confidence, 2);
  // With no host rate, the published rate is the algorithm's own.
  EXPECT_EQ(ctx_->hr_algo_bpm, ctx_->hr_bpm);
  // A rate that the host supplies is published instead, graded by the algorithm.
  ASSERT_EQ(algo_set_heartrate_bpm_unsafe(ctx_, 65, 3), 0);
  // Continues from the same time, so the algorithm sees one unbroken stream and keeps its rate
  // while the host's 65 is published.
  Feed(hr_test::MakeTrace(3, o), &t);
  EXPECT_EQ(ctx_->hr_bpm, 65);
  EXPECT_NEAR(ctx_->hr_algo_bpm, 72, 3);
}

// The output of every window goes into the heart-rate records, which reach
// the site-data callback as 32-byte type-0 records: a flush publishes the
// open one, and a rest at 72 ends the records' rates near 72.
TEST_F(HrControlTest, TheOutputOfARestAt72BecomesHrmRecords) {
  ASSERT_EQ(algo_set_site_data_callback_unsafe(ctx_, OnSiteData), 0);
  ASSERT_EQ(algo_set_offwrist_unsafe(ctx_, 0), 0);
  ASSERT_EQ(algo_enable_processing_unsafe(ctx_, ALGO_ID_HEART_RATE, 1), 0);
  dev_Reset();
  advance_clock_ = true;
  hr_test::TraceOptions o;
  uint64_t t = 100'000;
  const uint32_t start_s = static_cast<uint32_t>(g_now / 1000);
  Feed(hr_test::MakeTrace(60, o), &t);
  const uint32_t flushes = algo_get_hrm_flush_count(ctx_);
  // Setting the timebase is used here for its side effect: it flushes the open record, as the
  // count shows.
  ASSERT_EQ(algo_set_hrm_timebase(ctx_, 1), 0);
  EXPECT_EQ(algo_get_hrm_flush_count(ctx_), flushes + 1);
  ASSERT_FALSE(g_hrm_records.empty());
  int bpm = 0;
  uint32_t previous_start = 0;
  for (const auto& r : g_hrm_records) {
    ASSERT_EQ(r.size(), static_cast<size_t>(HRM_RECORD_BYTES));
    hrm_record_t record;
    std::memcpy(&record, r.data(), sizeof record);
    EXPECT_GE(record.start_s, start_s);
    EXPECT_GE(record.start_s, previous_start);
    previous_start = record.start_s;
    // A record stores its first rate and then differences, so adding them all gives its last rate.
    // After the loop, bpm holds the end of the last record.
    bpm = record.first_bpm;
    for (uint8_t e : record.entries) bpm += HRM_ENTRY_HR_DELTA(e);
  }
  EXPECT_NEAR(bpm, 72, 3);
  // Nothing is left open: another flush publishes nothing.
  const size_t published = g_hrm_records.size();
  ASSERT_EQ(algo_set_hrm_timebase(ctx_, 1), 0);
  EXPECT_EQ(g_hrm_records.size(), published);
}

TEST_F(HrControlTest, AllZeroSignalAGivesNoOutput) {
  hrm_signal_t a{};
  hrm_window_t w{};
  w.signal[0] = w.signal[1] = w.signal[2] = &a;
  const int16_t zero[25] = {};
  w.x = w.y = w.z = zero;
  // A marker: an output of any kind would replace the 77 or add an event.
  ctx_->hr_bpm = 77;
  const size_t events = g_events.size();
  TxAlg_Hrm_Update_HRMsubset(ctx_, &w);
  EXPECT_EQ(ctx_->hr_bpm, 77);
  EXPECT_EQ(g_events.size(), events);
}

}  // namespace
