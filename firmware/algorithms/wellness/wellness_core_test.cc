/*
 * Drives the library on clocks the tests own and checks return codes, events, site records,
 * persistent bytes and counters. The fixture builds a context in its own storage, connects it to
 * the global clocks and a Recorder, and leaves starting it to the tests. Tick and RunAccel advance
 * both clocks before they call the library, and steps enter either as timestamped overrides or as
 * generated accelerometer batches. Other tests need no context and call the step and calorie
 * functions with chosen numbers. The death tests rely on the assertion hook printing its message
 * and aborting.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gtest/gtest.h"
#include "wellness/algo.h"
#include "wellness/sampling.h"
#include "wellness/steps.h"

extern "C" void __xrb_assert_func(const char* file, int line, const char* expression) {
  std::fprintf(stderr, "assert %s:%d %s\n", file, line, expression);
  std::abort();
}

namespace {

// Monotonic and wall time are separate variables so that a test can make the wall clock jump while
// monotonic time runs on.
uint64_t g_mono_ms = 0;
uint64_t g_real_ms = 0;
uint64_t Mono() { return g_mono_ms; }
uint64_t Real() { return g_real_ms; }

// The two site vectors run in parallel: entry i of site_types is the type of entry i of
// site_records, so they must be cleared together.
struct Recorder {
  std::vector<uint32_t> events;
  std::vector<std::vector<uint8_t>> site_records;
  std::vector<uint32_t> site_types;
};

void OnEvent(void* cb_ctx, uint32_t id, const void*, size_t) {
  static_cast<Recorder*>(cb_ctx)->events.push_back(id);
}
void OnSiteData(void* cb_ctx, uint32_t type, const void* rec, size_t size) {
  // The bytes are copied because a sender may build its record in a local array that is gone once
  // the callback returns.
  auto* p = static_cast<const uint8_t*>(rec);
  static_cast<Recorder*>(cb_ctx)->site_records.emplace_back(p, p + size);
  static_cast<Recorder*>(cb_ctx)->site_types.push_back(type);
}

// Notification callbacks receive nothing but the context, so their counts live in globals, indexed
// by notification id.
int g_counts[ALGO_NUM_NOTIFICATIONS];
void Count4(sAlgorithmContext*) { ++g_counts[4]; }
void Count5(sAlgorithmContext*) { ++g_counts[5]; }
void Count11(sAlgorithmContext*) { ++g_counts[11]; }

// Gives each test an initialized context with hooks, callbacks and cleared persistent stats, but
// not a started one. Tests can therefore register notifications or change settings first, and must
// call algo_start_unsafe before ticking.
class WellnessCoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_mono_ms = 5000;
    g_real_ms = 1'700'000'040'000ull + 20'000;  // 20 s past a wall-clock minute
    std::memset(g_counts, 0, sizeof g_counts);
    // The uint64_t elements give the context 8-byte alignment. The size is counted in elements, so
    // the buffer is larger than the bytes asked for.
    storage_.assign(algo_get_context_byte_size() + 16, 0);
    ctx_ = reinterpret_cast<sAlgorithmContext*>(storage_.data());
    ASSERT_EQ(algo_init_unsafe(ctx_), 0);
    ASSERT_EQ(algo_set_time_hooks_unsafe(ctx_, Mono, Real), 0);
    // Set to the Recorder because OnEvent and OnSiteData cast this pointer back without a check.
    algo_set_callback_context_unsafe(ctx_, &rec_);
    for (uint32_t id = 0; id < ALGO_NUM_EVENTS; ++id)
      algo_set_event_callback_unsafe(ctx_, id, OnEvent);
    algo_set_site_data_callback_unsafe(ctx_, OnSiteData);
    algo_set_persistent_stats_ptr_unsafe(ctx_, stats_);
    ASSERT_EQ(algo_reset_persistent_stats_unsafe(ctx_, 0, 0), 0);
  }
  // Time moves before the call, so the library sees the clock as it stands at the end of the
  // period. A failed assertion in here returns from Tick but doesn't stop the calling test.
  void Tick(uint32_t ms = 1000) {
    g_mono_ms += ms;
    g_real_ms += ms;
    ASSERT_EQ(algo_process_tick_unsafe(ctx_, ms), 0);
  }
  // Copies the word out because the offset into the byte array need not be aligned.
  uint32_t StatsU32(size_t offset) {
    uint32_t v;
    std::memcpy(&v, stats_ + offset, 4);
    return v;
  }

  std::vector<uint64_t> storage_;
  sAlgorithmContext* ctx_ = nullptr;
  Recorder rec_;
  uint8_t stats_[ALGO_PERSISTENT_STATS_BYTES] = {};
};

TEST_F(WellnessCoreTest, EnablingPedometerWiresTheAccelerometerClient) {
  ASSERT_EQ(algo_start_unsafe(ctx_), 0);
  EXPECT_EQ(algo_enable_processing_unsafe(ctx_, 31, 1), ALGO_ENOTSUP);
  EXPECT_EQ(algo_enable_processing_unsafe(ctx_, 32, 1), ALGO_ENOTSUP);
  // Drops the events raised by the start, so the count of event 42 below covers the pedometer's
  // enabling alone.
  rec_.events.clear();
  ASSERT_EQ(algo_enable_processing_unsafe(ctx_, ALGO_ID_PEDOMETER, 1), 0);
  Tick();
  // The pedometer's processing callback registered the 20 Hz client: the
  // accelerometer service asks for 20 Hz (event 42).
  uint8_t hz = 0;
  ASSERT_EQ(algo_get_input_frequency_request_hz(ctx_, ACCELEROMETER, &hz), 0);
  EXPECT_EQ(hz, HZ_20);
  EXPECT_EQ(std::count(rec_.events.begin(), rec_.events.end(), 42u), 1);
  EXPECT_TRUE(algo_is_processing_enabled_unsafe(ctx_, ALGO_ID_PEDOMETER));
  ASSERT_EQ(algo_enable_processing_unsafe(ctx_, ALGO_ID_PEDOMETER, 0), 0);
  Tick();
  ASSERT_EQ(algo_get_input_frequency_request_hz(ctx_, ACCELEROMETER, &hz), 0);
  // With its last user disabled, the accelerometer request falls back to 0 Hz.
  EXPECT_EQ(hz, HZ_0);
}

TEST_F(WellnessCoreTest, WrongStateAndBadIdentifiers) {
  // The fixture hasn't started the library, so even a valid tick is refused.
  EXPECT_EQ(algo_process_tick_unsafe(ctx_, 1000), ALGO_EACCES);
  // An id out of range gives ALGO_EINVAL, while a known id that can't be enabled by itself gives
  // ALGO_ENOTSUP.
  EXPECT_EQ(algo_enable_processing_unsafe(ctx_, 39, 1), ALGO_EINVAL);
  EXPECT_EQ(algo_enable_processing_unsafe(ctx_, 23, 1), ALGO_ENOTSUP);  // not carried alone
  EXPECT_EQ(algo_enable_console_logging_unsafe(ctx_, 1, 1), ALGO_ENOTSUP);
  EXPECT_EQ(algo_set_heartrate_bpm_unsafe(ctx_, 70, 4), ALGO_EINVAL);
  EXPECT_EQ(algo_init_research_logging(), ALGO_ENOTSUP);
  EXPECT_EQ(get_version(), 0x00150014u);
  EXPECT_EQ(algo_get_persistent_stats_byte_size(), 264u);
}

TEST_F(WellnessCoreTest, EventIdOutOfRangeIsRefusedAndWritesNothing) {
  ASSERT_EQ(algo_start_unsafe(ctx_), 0);
  // A snapshot of the whole storage, 8 bytes per element, so a stray write anywhere in the context
  // would show in the comparison.
  std::vector<uint8_t> before(storage_.size() * 8);
  std::memcpy(before.data(), storage_.data(), before.size());
  EXPECT_EQ(algo_set_event_callback_unsafe(ctx_, 85, OnEvent), ALGO_EINVAL);
  EXPECT_EQ(algo_set_event_callback_unsafe(ctx_, 0xFFFFFFFFu, OnEvent), ALGO_EINVAL);
  EXPECT_EQ(std::memcmp(before.data(), storage_.data(), before.size()), 0);
}

TEST_F(WellnessCoreTest, OneSecondTickRaisesNotificationFourOnce) {
  ASSERT_EQ(register_notification(ctx_, 4, Count4), 0);
  ASSERT_EQ(algo_start_unsafe(ctx_), 0);
  // Event 11 is the last one raised by a start.
  EXPECT_EQ(rec_.events.back(), 11u);
  Tick();
  EXPECT_EQ(g_counts[4], 1);
  // A 100 ms tick raises it only once the second is crossed.
  for (int i = 0; i < 9; ++i) Tick(100);
  // Nine ticks of 100 ms make 900 ms, still short of the next second; the tenth completes it.
  EXPECT_EQ(g_counts[4], 1);
  Tick(100);
  EXPECT_EQ(g_counts[4], 2);
}

TEST_F(WellnessCoreTest, TickStepsEveryServiceTenTimesASecond) {
  ASSERT_EQ(algo_start_unsafe(ctx_), 0);
  const uint32_t with_service[] = {ACCELEROMETER,     ALTIMETER,     PHOTOCURRENT,
                                   IMU_ACCELEROMETER, IMU_GYROMETER, IMU_QUATERNION,
                                   THERMOMETER_WRIST, EDA_IMPEDANCE};
  // One 1000 ms tick stands for ten 100 ms service steps, so the count is 10 here and 11 after a
  // further 100 ms tick.
  Tick(1000);
  for (uint32_t input : with_service)
    EXPECT_EQ(algo_get_service_tick_count(ctx_, input), 10u) << input;
  Tick(100);
  for (uint32_t input : with_service)
    EXPECT_EQ(algo_get_service_tick_count(ctx_, input), 11u) << input;
  // Inputs without a service have nothing to step.
  for (uint32_t input : {6u, 7u, 8u, 10u, 12u})
    EXPECT_EQ(algo_get_service_tick_count(ctx_, input), 0u);
}

TEST_F(WellnessCoreTest, PersistentStatesLiveAtTheirOffsets) {
  uint8_t state0[ALGO_PERSISTENT_STATE0_BYTES], state1[ALGO_PERSISTENT_STATE1_BYTES];
  // State 0 starts at byte 190 of the stats and state 1 at byte 259. State 1 has 5 bytes, so it
  // ends exactly at the block's 264. The two fill patterns differ, so reading one state in place
  // of the other would be noticed.
  for (size_t i = 0; i < sizeof state0; ++i) stats_[190 + i] = static_cast<uint8_t>(i + 1);
  for (size_t i = 0; i < sizeof state1; ++i) stats_[259 + i] = static_cast<uint8_t>(0xA0 + i);
  ASSERT_EQ(get_persistent_state(ctx_, 0, state0, sizeof state0), 0);
  ASSERT_EQ(get_persistent_state(ctx_, 1, state1, sizeof state1), 0);
  EXPECT_EQ(std::memcmp(state0, stats_ + 190, sizeof state0), 0);
  EXPECT_EQ(std::memcmp(state1, stats_ + 259, sizeof state1), 0);
  const uint8_t saved[ALGO_PERSISTENT_STATE1_BYTES] = {9, 8, 7, 6, 5};
  ASSERT_EQ(set_persistent_state(ctx_, 1, saved, sizeof saved), 0);
  EXPECT_EQ(std::memcmp(stats_ + 259, saved, sizeof saved), 0);
  EXPECT_EQ(stats_[258], 0u);  // the weekly zone minutes before it are untouched
  EXPECT_EQ(get_persistent_state(ctx_, 2, state1, sizeof state1), ALGO_EINVAL);
  // A daily reset keeps the saved states; a full reset clears them.
  ASSERT_EQ(algo_reset_persistent_stats_unsafe(ctx_, 1, 1), 0);
  EXPECT_EQ(std::memcmp(stats_ + 259, saved, sizeof saved), 0);
  ASSERT_EQ(algo_reset_persistent_stats_unsafe(ctx_, 0, 0), 0);
  ASSERT_EQ(get_persistent_state(ctx_, 1, state1, sizeof state1), 0);
  // The OR is zero only if both the first and the last byte are zero.
  EXPECT_EQ(state1[0] | state1[4], 0);
  // Without a stats block there is nothing to read from, and the call reports ALGO_EACCES.
  algo_set_persistent_stats_ptr_unsafe(ctx_, nullptr);
  EXPECT_EQ(get_persistent_state(ctx_, 0, state0, sizeof state0), ALGO_EACCES);
}

TEST_F(WellnessCoreTest, WallClockMinuteRunsTheMinuteWork) {
  ASSERT_EQ(register_notification(ctx_, 5, Count5), 0);
  ASSERT_EQ(algo_start_unsafe(ctx_), 0);
  // 40 s to the next wall-clock minute, which comes long before the
  // monotonic minute (60 s after start).
  for (int i = 0; i < 39; ++i) Tick();
  // The fixture starts 20 s past a minute, so 39 ticks reach second 59 and the fortieth reaches
  // the boundary.
  EXPECT_EQ(g_counts[5], 0);
  Tick();
  EXPECT_EQ(g_counts[5], 1);
  EXPECT_EQ(rec_.site_records.size(), 0u);  // an idle minute has no activity record
}

TEST_F(WellnessCoreTest, MinuteActivityRecordLayout) {
  algo_site_settings_t site{1u << 10, 0};  // hip mode
  ASSERT_EQ(algo_set_site_settings_unsafe(ctx_, &site), 0);
  ASSERT_EQ(algo_start_unsafe(ctx_), 0);
  ASSERT_EQ(algo_enable_processing_unsafe(ctx_, ALGO_ID_CALORIES, 1), 0);
  // Align on a wall-clock minute, then walk a minute at 2 Hz.
  for (int i = 0; i < 40; ++i) Tick();
  // Clearing both lists here leaves the walked minute as the one record expected at the end.
  rec_.site_records.clear();
  rec_.site_types.clear();
  // Taken after 40 ticks from second 20, so it is the exact start of a wall-clock minute.
  const uint32_t minute_s = static_cast<uint32_t>(g_real_ms / 1000);
  for (int second = 0; second < 60; ++second) {
    // The override takes nanoseconds. Two steps half a second apart in each of 60 seconds give the
    // 120 steps checked below.
    algo_increment_step_override_unsafe(ctx_, g_mono_ms * 1000000ull);
    algo_increment_step_override_unsafe(ctx_, g_mono_ms * 1000000ull + 500000000ull);
    Tick();
  }
  // An idle minute after it adds no record (10 deci-METs, no steps).
  for (int second = 0; second < 60; ++second) Tick();
  ASSERT_EQ(rec_.site_types.size(), 1u);
  const auto& r = rec_.site_records.back();
  EXPECT_EQ(rec_.site_types.back(), 6u);
  ASSERT_EQ(r.size(), 8u);
  uint32_t start;
  std::memcpy(&start, r.data(), 4);
  // The record carries the start of the minute it describes, not the time at which it was written.
  EXPECT_EQ(start, minute_s);  // the walked minute's own start
  EXPECT_EQ(start % 60, 0u);
  EXPECT_EQ(r[4], 120);
  // 578 * 120 is 69360, which shifted right by 10 is 67; the resting 10 makes 77.
  EXPECT_EQ(r[5], 77);  // 120 walking steps: 10 + (578 * 120 >> 10) deci-METs
  uint16_t word;
  std::memcpy(&word, r.data() + 6, 2);
  // Bit 15 must be set and the low 13 bits hold the distance; bits 13 and 14 are not checked.
  EXPECT_EQ(word & 0x8000u, 0x8000u);
  // 120 steps of 670 mm are 804 dm exactly. Cut to 1/128 m they are 10291, and 10291 * 10 / 128
  // truncates to 803.
  EXPECT_EQ(word & 0x1FFFu, 803u);  // 120 steps of 670 mm in dm, through Q7 metres
}

TEST_F(WellnessCoreTest, WallClockJumpOfMoreThanTenSecondsReAligns) {
  // From 54 s past the minute, a jump of 9 s still crosses the old minute
  // boundary (the minute work runs); a jump of 11 s re-aligns the boundaries
  // to the new wall clock first (the minute is skipped) and flushes the HRM
  // record.
  struct Case {
    uint64_t jump_ms;
    int minutes;
    uint32_t flushes;
  } cases[] = {{9000, 1, 0}, {11000, 0, 1}};
  for (const Case& c : cases) {
    // Called again by hand so that each case starts from second 20 with a fresh context and zero
    // counts.
    SetUp();
    ASSERT_EQ(register_notification(ctx_, 5, Count5), 0);
    ASSERT_EQ(algo_start_unsafe(ctx_), 0);
    for (int i = 0; i < 34; ++i) Tick();
    ASSERT_EQ(g_counts[5], 0);
    // The flush counter is compared as a difference, so flushes from before the jump don't matter.
    uint32_t flushes = algo_get_hrm_flush_count(ctx_);
    // Moves the wall clock alone. With the 1 s tick after it, 54 s becomes 64 s in the first case
    // and 66 s in the second. Both lie past the minute, so the different results come from the
    // size of the jump.
    g_real_ms += c.jump_ms;
    Tick();
    EXPECT_EQ(g_counts[5], c.minutes) << c.jump_ms;
    EXPECT_EQ(algo_get_hrm_flush_count(ctx_) - flushes, c.flushes) << c.jump_ms;
  }
}

TEST_F(WellnessCoreTest, IdenticalBodyDataRaisesNotificationOnce) {
  ASSERT_EQ(register_notification(ctx_, 11, Count11), 0);
  algo_body_data_t body{};
  body.walk_stride_mm = 700;
  body.bmr_times_10k = 9000;
  body.weight_dg = 800;
  EXPECT_EQ(algo_set_body_data_unsafe(ctx_, &body), 0);
  // Setting the same data again succeeds, but since nothing changed it raises no second
  // notification.
  EXPECT_EQ(algo_set_body_data_unsafe(ctx_, &body), 0);
  EXPECT_EQ(g_counts[11], 1);
  algo_body_data_t out{};
  EXPECT_EQ(algo_get_body_data_unsafe(ctx_, &out), 0);
  EXPECT_EQ(out.walk_stride_mm, 700);
}

int g_zone_notifications = 0;
// SetUp doesn't clear this counter, so the test that uses it sets it to zero itself.
void CountZones(sAlgorithmContext*) { ++g_zone_notifications; }

TEST_F(WellnessCoreTest, SettingsDefaultsAndSiteValueRules) {
  algo_hr_zone_settings_t zones{};
  EXPECT_EQ(algo_get_hr_zone_settings_unsafe(ctx_, &zones), ALGO_EACCES);
  // A null output gives ALGO_EINVAL although no settings exist yet, so the pointer is checked
  // before the missing settings are.
  EXPECT_EQ(algo_get_hr_zone_settings_unsafe(ctx_, nullptr), ALGO_EINVAL);
  ASSERT_EQ(register_notification(ctx_, 34, CountZones), 0);
  g_zone_notifications = 0;
  algo_hr_zone_settings_t zero{};
  ASSERT_EQ(algo_set_hr_zone_settings_unsafe(ctx_, &zero), 0);  // all zero: defaults
  ASSERT_EQ(algo_set_hr_zone_settings_unsafe(ctx_, nullptr), 0);
  // The null call that follows the all-zero one succeeds without a second notification.
  EXPECT_EQ(g_zone_notifications, 1);
  ASSERT_EQ(algo_get_hr_zone_settings_unsafe(ctx_, &zones), 0);
  EXPECT_EQ(zones.zone1, 108);
  EXPECT_EQ(zones.max_hr, 195);

  // Sets bits 15, 14 and 13 with the value 100, as the starting point for the attempt to lower
  // them.
  algo_site_settings_t site{0x8000 | 0x6000, 100};
  ASSERT_EQ(algo_set_site_settings_unsafe(ctx_, &site), 0);
  rec_.events.clear();
  algo_site_settings_t lower{0x0000, 50};
  ASSERT_EQ(algo_set_site_settings_unsafe(ctx_, &lower), 0);
  algo_site_settings_t out{};
  ASSERT_EQ(algo_get_site_settings_unsafe(ctx_, &out), 0);
  // The value stays at the higher 100 when 50 is offered. Bits 13 and 14 also stay set, while bit
  // 15 follows the new setting and is cleared.
  EXPECT_EQ(out.value, 100u);
  EXPECT_EQ(out.flags, 0x6000);
  EXPECT_EQ(rec_.events, std::vector<uint32_t>{41});  // bit 15 set to clear

  ASSERT_EQ(algo_start_unsafe(ctx_), 0);
  uint16_t lap = 0;
  ASSERT_EQ(algo_get_lap_swim_settings_unsafe(ctx_, &lap), 0);
  // Bit 0 of the lap-swim settings is set after a start, without a test having written them.
  EXPECT_EQ(lap & 1, 1);
}

TEST_F(WellnessCoreTest, NotificationSlotsAreBounded) {
  // Id 23 has one slot; 37 is invalid.
  EXPECT_EQ(register_notification(ctx_, 23, Count4), 0);
  // A different callback for the same id needs a slot of its own, so the second registration is
  // refused.
  EXPECT_EQ(register_notification(ctx_, 23, Count5), ALGO_ENOMEM);
  EXPECT_EQ(register_notification(ctx_, 37, Count4), ALGO_EINVAL);
  EXPECT_EQ(register_notification(ctx_, 42, Count4), ALGO_EINVAL);
}

TEST_F(WellnessCoreTest, InjectedWalkCountsStepsCaloriesAndMinuteRecords) {
  ASSERT_EQ(algo_start_unsafe(ctx_), 0);
  ASSERT_EQ(algo_enable_processing_unsafe(ctx_, ALGO_ID_PEDOMETER, 1), 0);
  ASSERT_EQ(algo_enable_processing_unsafe(ctx_, ALGO_ID_CALORIES, 1), 0);
  uint32_t last_decimets = algo_get_decimets_unsafe(ctx_);
  size_t minutes = 0;
  for (int second = 0; second < 1800; ++second) {
    // A 2 Hz walk.
    algo_increment_step_override_unsafe(ctx_, g_mono_ms * 1000000ull);
    // The second step lies half a second ahead of the clock, which the tick below then passes.
    algo_increment_step_override_unsafe(ctx_, g_mono_ms * 1000000ull + 500000000ull);
    Tick();
    // A new site record marks the end of a minute with activity, and decimets must have risen
    // since the previous one.
    if (rec_.site_records.size() != minutes) {
      minutes = rec_.site_records.size();
      EXPECT_GT(algo_get_decimets_unsafe(ctx_), last_decimets) << "second " << second;
      last_decimets = algo_get_decimets_unsafe(ctx_);
    }
  }
  EXPECT_NEAR(algo_get_steps(ctx_), 3600.0, 180.0);
  // Minute boundaries fall after 40 s and then each 60 s up to 1780 s, which makes 30.
  EXPECT_EQ(minutes, 30u);
  // The stats block opens with the word 12, and the step count sits at byte 12; the two twelves
  // are unrelated.
  EXPECT_EQ(StatsU32(0), 12u);
  EXPECT_EQ(StatsU32(12), algo_get_steps(ctx_));
  EXPECT_GT(algo_get_calories(ctx_), 0u);
}

// Generated 100 Hz accelerometer batches (at most 32 samples, bit 0 on the
// last of each batch): a walk or run at `step_hz` with vertical amplitude
// `amp` (counts, 1 g = 4096), or rest when amp is 0.
struct Motion {
  // z swings once per step around 4096, so the largest amplitude used here, 3000, peaks at 7096
  // and fits the 16-bit sample.
  double step_hz;
  double amp;
  uint64_t next_ms = 0;
  // Runs on from batch to batch, so the waveform has no phase break where one batch ends and the
  // next begins.
  uint32_t n = 0;
  std::vector<algo_accel_sample_t> Batch(uint64_t start_ms, uint32_t count) {
    std::vector<algo_accel_sample_t> v(count);
    for (uint32_t i = 0; i < count; ++i) {
      double t = static_cast<double>(n++) / 100.0;
      double z = 4096.0 + amp * std::sin(2 * M_PI * step_hz * t);
      // The arm swings at half the step rate; the watch sits tilted.
      double x = 1200.0 + 0.3 * amp * std::sin(M_PI * step_hz * t);
      double y = -600.0;
      // The word combines the sample's time with the end-of-batch bit, set here when i reaches
      // count - 1.
      v[i] = {ALGO_SAMPLE_WORD(start_ms + i * 10, i == count - 1), static_cast<int16_t>(x),
              static_cast<int16_t>(y), static_cast<int16_t>(z), 0};
    }
    return v;
  }
};

// Returns the steps gained during the run, not the total. The motion is passed by value, so each
// run starts its waveform at sample 0 and leaves the caller's copy alone.
uint32_t RunAccel(sAlgorithmContext* ctx, Motion motion, int seconds) {
  uint32_t start = algo_get_steps(ctx);
  for (int sec = 0; sec < seconds; ++sec) {
    for (int b = 0; b < 4; ++b) {
      // Four batches of 25 samples fill the second that follows the current clock, and the clock
      // advances after they are fed.
      auto batch = motion.Batch(g_mono_ms + static_cast<uint64_t>(b) * 250, 25);
      EXPECT_EQ(algo_process_accel_data_unsafe(ctx, batch.data(), 25, HZ_100), 0);
    }
    g_mono_ms += 1000;
    g_real_ms += 1000;
    EXPECT_EQ(algo_process_tick_unsafe(ctx, 1000), 0);
  }
  return algo_get_steps(ctx) - start;
}

TEST_F(WellnessCoreTest, GeneratedAccelerometerWalkRunAndRest) {
  ASSERT_EQ(algo_start_unsafe(ctx_), 0);
  ASSERT_EQ(algo_enable_processing_unsafe(ctx_, ALGO_ID_PEDOMETER, 1), 0);
  ASSERT_EQ(algo_enable_processing_unsafe(ctx_, ALGO_ID_CALORIES, 1), 0);
  ASSERT_EQ(algo_process_tick_unsafe(ctx_, 1000), 0);
  uint8_t hz = 0;
  ASSERT_EQ(algo_get_input_frequency_request_hz(ctx_, ACCELEROMETER, &hz), 0);
  EXPECT_EQ(hz, HZ_20);  // the 20 Hz client's sampler accepts 20 Hz and up
  uint32_t decimets = algo_get_decimets_unsafe(ctx_);
  size_t records = rec_.site_records.size();
  // 30 minutes of a 2 Hz walk.
  uint32_t walked = RunAccel(ctx_, Motion{2.0, 1600.0}, 1800);
  EXPECT_NEAR(walked, 3600.0, 180.0);
  // 1800 s cross 30 minute boundaries; 29 allows for one that yields no record.
  EXPECT_GE(rec_.site_records.size() - records, 29u);
  // Asks for an average of more than 40 a minute over 29 minutes, 1160 in all.
  EXPECT_GT(algo_get_decimets_unsafe(ctx_), decimets + 29 * 40);
  EXPECT_EQ(StatsU32(0), 12u);
  EXPECT_EQ(StatsU32(12), algo_get_steps(ctx_));
  // Five minutes of a 2.8 Hz run, then five minutes of rest.
  uint32_t ran = RunAccel(ctx_, Motion{2.8, 3000.0}, 300);
  // 300 s at 2.8 steps a second is 840.
  EXPECT_NEAR(ran, 840.0, 60.0);
  // Steps are reported at minute ends: the first minute of rest still
  // carries the end of the run.
  RunAccel(ctx_, Motion{2.0, 0.0}, 60);
  // The return value of the minute before is dropped, so late steps from the run don't count
  // against the rest.
  uint32_t rested = RunAccel(ctx_, Motion{2.0, 0.0}, 300);
  EXPECT_LE(rested, 10u);
}

TEST(WellnessStepsTest, FftCountIsFusedOnlyAboveTenPercent) {
  // Starts at a nonzero value so that the expected 0 proves the function writes its output.
  uint32_t unreported = 99;
  // 110 is exactly 10 % above 100, so the first count stands. 111 is over the limit: it replaces
  // the count and the extra 11 go to unreported. The same pair with 30 instead of 29 as third
  // argument keeps 100.
  EXPECT_EQ(pedometer_fuse_minute(100, 110, 0, &unreported), 100u);
  EXPECT_EQ(unreported, 0u);
  EXPECT_EQ(pedometer_fuse_minute(100, 111, 29, &unreported), 111u);
  EXPECT_EQ(unreported, 11u);
  EXPECT_EQ(pedometer_fuse_minute(100, 111, 30, &unreported), 100u);
}

// Pins both time limits to the nanosecond. An interval of 0.4 s still counts as short, but 1 ns
// more doesn't. A gap of exactly 3 s is already a pause, and the step that ends it still enters
// the daily total.
TEST(WellnessStepsTest, MimicShortIntervalAndPause) {
  mimic_pedometer_t m;
  pedometer_mimic_init(&m);
  pedometer_mimic_process_step(&m, 1'000'000'000ull);
  pedometer_mimic_process_step(&m, 1'400'000'000ull);  // 0.4 s: short
  EXPECT_EQ(m.short_steps_minute, 1u);
  EXPECT_FALSE(m.first_after_pause);
  pedometer_mimic_process_step(&m, 1'800'000'001ull);  // 0.4 s + 1 ns
  EXPECT_EQ(m.short_steps_minute, 1u);
  pedometer_mimic_process_step(&m, 4'800'000'001ull);  // 3 s pause
  EXPECT_TRUE(m.first_after_pause);
  EXPECT_EQ(m.daily_total, 4u);
  // The last step was at 4'800'000'001 ns. This time is 1 ns short of 3 s later, so steps still
  // count; the next check reaches 3 s and they don't.
  EXPECT_TRUE(pedometer_mimic_are_steps_counting(&m, 7'800'000'000ull));
  EXPECT_FALSE(pedometer_mimic_are_steps_counting(&m, 7'800'000'001ull));
}

TEST(WellnessCaloriesTest, StepMetsAndAccumulators) {
  // 69 walking steps give 10 + (578 * 69 >> 10) = 48. The same formula would also give 48 for 68
  // steps, yet 45 is expected, so a different rate holds below 69. 1000 steps show the cap at 254.
  struct Case {
    uint32_t steps;
    int running;
    uint32_t mets;
  } cases[] = {{0, 0, 10}, {68, 0, 45}, {69, 0, 48}, {69, 1, 55}, {1000, 1, 254}};
  for (const Case& c : cases) {
    EXPECT_EQ(calories_step_mets(c.steps, c.running), c.mets) << c.steps;
  }
  uint32_t acc = 32700;
  // 32700 + 60 is 32760. The next 60 would make 32820, so the total stops at 32765 and stays
  // there.
  EXPECT_EQ(calories_hybrid_accumulate(&acc, 60), 32760u);
  EXPECT_EQ(calories_hybrid_accumulate(&acc, 60), 32765u);
  EXPECT_EQ(calories_hybrid_accumulate(&acc, 10), 32765u);
  EXPECT_EQ(calculate_swim_mets(0, 10, 2500), 0);
  EXPECT_FALSE(calories_is_running(0, 0));
  EXPECT_FALSE(calories_is_running(100, 0));
  EXPECT_TRUE(calories_is_running(170, 120));
}

TEST(WellnessStepsTest, FftCountOnlyWithinTheActivityLimit) {
  // Carries state between calls. The first accepted minute gives 120 * 3 / 4 = 90 and sets it, so
  // the next one gives the full 120. After the refused minute of 20000 an accepted one is back at
  // 90.
  uint8_t used = 0;
  // The limit itself is still accepted; one above it gives no steps and leaves the flag at 0.
  EXPECT_EQ(pedometer_fft_minute_steps(PED_FFT_ACTIVITY_LIMIT + 1, 120, 15, &used), 0u);
  EXPECT_EQ(used, 0);
  EXPECT_EQ(pedometer_fft_minute_steps(PED_FFT_ACTIVITY_LIMIT, 120, 7, &used), 90u);  // 3/4
  EXPECT_EQ(used, 1);
  EXPECT_EQ(pedometer_fft_minute_steps(3000, 120, 7, &used), 120u);  // used last minute
  EXPECT_EQ(pedometer_fft_minute_steps(20000, 120, 15, &used), 0u);
  EXPECT_EQ(pedometer_fft_minute_steps(3000, 120, 14, &used), 90u);
}

TEST(WellnessCaloriesTest, HeartRateAndHybridPaths) {
  // 83 % of the resting 60 is 49.8, cut to 49, which leaves 71 of the 120 bpm. A rate of 49
  // therefore sits on the floor and gives a delta of 0.
  calories_profile_t p = {120, 60, 30, 0, 70, 9060};
  EXPECT_EQ(calories_hr_delta(&p), 1939u);  // 277 per kg-tenth at 71 bpm above 83 % of rest
  EXPECT_EQ(calories_hr_mets(1939, 9060), 93u);
  // 71 bpm above the floor blends the two: walking clears the motion bit.
  EXPECT_EQ(calories_hybrid_mets(&p, 48, 69, 0, -1), 82u);
  EXPECT_EQ(calories_hybrid_mets(&p, 48, 69, 1, -1), 83u);
  EXPECT_EQ(calories_hybrid_mets(&p, 48, 69, 0, 3), 10u);  // asleep counts as rest
  calories_profile_t rest = {49, 60, 30, 0, 70, 9060};     // 83 % of resting
  EXPECT_EQ(calories_hr_delta(&rest), 0u);
  calories_profile_t none = {0, 60, 30, 0, 70, 9060};
  EXPECT_EQ(calories_hybrid_mets(&none, 48, 69, 0, -1), 48u);  // no heart rate: steps alone
}

TEST(WellnessCaloriesTest, GradeTerm) {
  // Climbing 50 mm over 100 steps adds 5000 / 194 = 25 to 100 when walking and 5000 / 389 = 12
  // when running. In the last row 10000 / 194 = 51 would lift 240 to 291, so the result is held at
  // 254.
  struct Case {
    uint32_t mets, steps;
    int32_t c_mm;
    uint32_t stride;
    int running;
    uint32_t out;
  } cases[] = {
      {100, 100, 50, 700, 0, 125},   // uphill adds s*c/194
      {100, 100, -100, 700, 0, 80},  // steep downhill costs
      {50, 100, -60, 700, 0, 25},    // a loss above half halves instead
      {100, 100, 50, 700, 1, 112},   // running divides by 389
      {240, 100, 100, 700, 0, 254},  // capped
  };
  for (const Case& c : cases) {
    EXPECT_EQ(calories_apply_grade(c.mets, c.steps, c.c_mm, c.stride, c.running), c.out)
        << c.mets << " " << c.c_mm;
  }
}

using WellnessCoreDeathTest = WellnessCoreTest;

// The bar splits the whole pattern, so a message with either the assertion text up to "tick" or
// just "period_ms" matches.
TEST_F(WellnessCoreDeathTest, TickPeriodOtherThan100Or1000Asserts) {
  ASSERT_EQ(algo_start_unsafe(ctx_), 0);
  EXPECT_DEATH(algo_process_tick_unsafe(ctx_, 500), "assert <no data>:[0-9]+ .*tick|period_ms");
}

// The size must match exactly: one byte too few, the other state's size and one byte too many all
// assert. Each statement runs in a child process, so the abort doesn't end the test run.
TEST_F(WellnessCoreDeathTest, PersistentStateSizeMismatchAsserts) {
  uint8_t buf[ALGO_PERSISTENT_STATE0_BYTES + 1];
  EXPECT_DEATH(get_persistent_state(ctx_, 0, buf, ALGO_PERSISTENT_STATE0_BYTES - 1),
               "assert <no data>:[0-9]+ size_requirement == num_bytes");
  EXPECT_DEATH(get_persistent_state(ctx_, 1, buf, ALGO_PERSISTENT_STATE0_BYTES),
               "assert <no data>:[0-9]+ size_requirement == num_bytes");
  EXPECT_DEATH(set_persistent_state(ctx_, 1, buf, ALGO_PERSISTENT_STATE1_BYTES + 1),
               "assert <no data>:[0-9]+ size_requirement == num_bytes");
}

TEST_F(WellnessCoreDeathTest, InvalidNotificationIdAsserts) {
  // The same id that registration refuses with ALGO_EINVAL asserts when it is broadcast.
  EXPECT_DEATH(broadcast_notification(ctx_, 37), "assert <no data>:[0-9]+ slot_range");
}

}  // namespace
